// The desktop tests' view into GNOME Shell, on the session bus as
// org.fenlo.DesktopProbe at /org/fenlo/DesktopProbe:
//
//   Ready() -> b               the shell has finished starting up
//   Windows() -> aa{sv}        every normal window: pid, title, x, y, width,
//                              height (the frame), minimized, focused
//   Attention() -> as          titles of windows that asked for attention
//                              (GNOME then shows "“title” is ready")
//   TrayIcons() -> aa{sv}      AppIndicator icons in the panel: id, x, y,
//                              width, height
//   MenuItems() -> aa{sv}      items of the open panel menu: label, x, y,
//                              width, height
//   Click(i x, i y, u button)  a click of a virtual pointer, as a user's
//
// Tests only; nothing of the product depends on it.
/* exported init */

const { Clutter, Gio, GLib } = imports.gi;
const Main = imports.ui.main;

const IFACE = `
<node>
  <interface name="org.fenlo.DesktopProbe">
    <method name="Ready"><arg type="b" direction="out"/></method>
    <method name="Windows"><arg type="aa{sv}" direction="out"/></method>
    <method name="Attention"><arg type="as" direction="out"/></method>
    <method name="TrayIcons"><arg type="aa{sv}" direction="out"/></method>
    <method name="MenuItems"><arg type="aa{sv}" direction="out"/></method>
    <method name="Click">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="in"/>
    </method>
  </interface>
</node>`;

function box(actor) {
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return {
        x: new GLib.Variant('i', Math.round(x)),
        y: new GLib.Variant('i', Math.round(y)),
        width: new GLib.Variant('i', Math.round(width)),
        height: new GLib.Variant('i', Math.round(height)),
    };
}

class Probe {
    constructor() {
        this._attention = [];
    }

    enable() {
        global.display.connectObject(
            'window-demands-attention', (d, w) => this._attention.push(w.get_title() || ''),
            'window-marked-urgent', (d, w) => this._attention.push(w.get_title() || ''),
            this);
        const seat = Clutter.get_default_backend().get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        // A headless shell has no input devices; with no keyboard, no window
        // ever takes the keyboard focus.
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._dbus = Gio.DBusExportedObject.wrapJSObject(IFACE, this);
        this._dbus.export(Gio.DBus.session, '/org/fenlo/DesktopProbe');
        this._name = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.fenlo.DesktopProbe',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        global.display.disconnectObject(this);
        Gio.bus_unown_name(this._name);
        this._dbus.unexport();
        this._pointer = null;
        this._keyboard = null;
    }

    Ready() {
        return !Main.layoutManager._startingUp;
    }

    Windows() {
        return global.get_window_actors().map(a => a.meta_window)
            .filter(w => w.get_window_type() === imports.gi.Meta.WindowType.NORMAL)
            .map(w => {
                const r = w.get_frame_rect();
                return {
                    pid: new GLib.Variant('i', w.get_pid()),
                    title: new GLib.Variant('s', w.get_title() || ''),
                    x: new GLib.Variant('i', r.x),
                    y: new GLib.Variant('i', r.y),
                    width: new GLib.Variant('i', r.width),
                    height: new GLib.Variant('i', r.height),
                    minimized: new GLib.Variant('b', w.minimized),
                    focused: new GLib.Variant('b', w.has_focus()),
                };
            });
    }

    Attention() {
        return this._attention;
    }

    TrayIcons() {
        return Object.entries(Main.panel.statusArea)
            .filter(([id, icon]) => id.startsWith('appindicator-') && icon && icon.visible &&
                icon.get_stage() && icon.width > 0)
            .map(([id, icon]) => Object.assign({ id: new GLib.Variant('s', id) }, box(icon)));
    }

    MenuItems() {
        const menu = Main.panel.menuManager.activeMenu;
        if (!menu || !menu.isOpen)
            return [];
        return menu._getMenuItems().filter(i => i.label && i.actor.visible)
            .map(i => Object.assign({ label: new GLib.Variant('s', i.label.get_text()) },
                box(i.actor)));
    }

    Click(x, y, button) {
        const now = GLib.get_monotonic_time();
        this._pointer.notify_absolute_motion(now, x, y);
        this._pointer.notify_button(now + 1000, button, Clutter.ButtonState.PRESSED);
        this._pointer.notify_button(now + 2000, button, Clutter.ButtonState.RELEASED);
    }
}

function init() {
    return new Probe();
}
