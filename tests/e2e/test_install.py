# SPDX-License-Identifier: MIT
import os
import shutil
import subprocess
import tempfile
import unittest

from fenlo_e2e import App, BUILD


class Installed(unittest.TestCase):
    def test_installed_tree_runs_from_path(self):
        dest = tempfile.mkdtemp(prefix="fenlo-install-")
        try:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                           capture_output=True, env=dict(os.environ, DESTDIR=dest))
            usr = os.path.join(dest, "usr")
            for path in ("bin/fenlopc", "lib/fenlopc/lib/libfenlopc-client.so",
                         "share/applications/cn.fenlo.fenlopc.desktop",
                         "share/icons/hicolor/48x48/apps/fenlopc.png",
                         "lib/fenlopc/assets/app_icon.png",
                         "share/icons/hicolor/16x16/status/fenlopc-failed.png",
                         "lib/fenlopc/assets/icons/hicolor/96x96/status/fenlopc-connected.png",
                         "share/man/man1/fenlopc.1.gz", "share/man/zh_CN/man1/fenlopc.1.gz",
                         "share/metainfo/cn.fenlo.fenlopc.metainfo.xml",
                         "share/polkit-1/actions/cn.fenlo.fenlopc.policy",
                         "share/doc/fenlopc/copyright", "share/doc/fenlopc/changelog.Debian.gz"):
                self.assertTrue(os.path.exists(os.path.join(usr, path)), path)
            program = shutil.which("fenlopc", path=os.path.join(usr, "bin"))
            self.assertIsNotNone(program)
            # Started through the symlink in bin/, from another working directory.
            with App(program=program) as app:
                app.wait_line("start fenlo application")
                app.find("label", "设置")
        finally:
            shutil.rmtree(dest, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
