# SPDX-License-Identifier: MIT
"""How long the program's main loop leaves its window unanswered: pings the
window the way a window manager does (_NET_WM_PING) every few milliseconds from
a thread of its own and times each answer. GDK answers a ping from the main
loop, with the rest of the window's X events (input included), so a ping's
wait is how long the main loop was busy with something else."""

import select
import threading
import time

from Xlib import X, display, protocol


class MainLoopProbe:
    """Use as a context manager around the part to measure; then `longest`,
    `answered` and `pings` hold the figures. Pings still unanswered when it
    stops count as waits up to that moment."""

    def __init__(self, window_id, interval=0.01):
        self.window_id = int(window_id)
        self.interval = interval
        self.waits = []  # (sent at, seconds until answered), in order
        self.pending = {}  # ping number -> sent at
        self.stopped_at = None
        self._stop = threading.Event()
        self._thread = None
        self._error = None

    def __enter__(self):
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        if self._thread is None:
            return
        self._stop.set()
        self._thread.join(10)
        self._thread = None
        if self._error:
            raise self._error

    def _run(self):
        try:
            self._probe()
        except Exception as e:  # reported by stop()
            self._error = e

    def _probe(self):
        d = display.Display()
        try:
            root = d.screen().root
            # GDK sends the answer to the root window for the window manager.
            root.change_attributes(event_mask=X.SubstructureNotifyMask)
            win = d.create_resource_object("window", self.window_id)
            protocols = d.intern_atom("WM_PROTOCOLS")
            ping = d.intern_atom("_NET_WM_PING")
            number = 1
            next_ping = time.monotonic()
            while not self._stop.is_set():
                now = time.monotonic()
                if now >= next_ping:
                    event = protocol.event.ClientMessage(
                        window=win, client_type=protocols,
                        data=(32, [ping, number, self.window_id, 0, 0]))
                    win.send_event(event)
                    d.flush()
                    self.pending[number] = now
                    number += 1
                    next_ping = now + self.interval
                readable, _, _ = select.select([d.fileno()], [], [],
                                               max(0.0, next_ping - time.monotonic()))
                if readable or d.pending_events():
                    while d.pending_events():
                        e = d.next_event()
                        if (e.type == X.ClientMessage and e.client_type == protocols
                                and e.data[1][0] == ping):
                            sent = self.pending.pop(e.data[1][1], None)
                            if sent is not None:
                                self.waits.append((sent, time.monotonic() - sent))
            self.stopped_at = time.monotonic()
        finally:
            d.close()

    @property
    def pings(self):
        return len(self.waits) + len(self.pending)

    @property
    def answered(self):
        return len(self.waits)

    def longest(self, since=None):
        """The longest wait (seconds) of a ping sent at or after `since`
        (time.monotonic()), unanswered ones counted up to the stop."""
        end = self.stopped_at or time.monotonic()
        waits = [w for sent, w in self.waits if since is None or sent >= since]
        waits += [end - sent for sent in self.pending.values() if since is None or sent >= since]
        return max(waits, default=0.0)

    def summary(self):
        return "%d pings, %d answered, longest wait %.0f ms" % (
            self.pings, self.answered, self.longest() * 1000)
