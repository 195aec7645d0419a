"""Cloud mode in the real window: the shell opens KORVEL_CLOUD_URL instead of a backend."""
import time

from harness import DesktopTestCase, PageServer, main, report_script, wait_until


class CloudModeTest(DesktopTestCase):
    def serve(self, body_js="{href: location.href, history: history.length, cookie: document.cookie}", extra=""):
        server = PageServer({})
        server.pages["/"] = f"<!doctype html><title>cloud</title>{extra}" + report_script(server.port, body_js)
        self.addCleanup(server.close)
        return server

    def test_cloud_page_replaces_the_loader_page_in_a_maximized_main_window(self):
        server = self.serve()
        shell = self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": server.url("/")})
        report = server.wait_report()
        self.assertEqual(report["href"], server.url("/"))
        window = self.desktop.find_window("KORVEL")
        state = wait_until(lambda: "MAXIMIZED_VERT" in self.desktop.net_wm_state(window) and
                           self.desktop.net_wm_state(window), what="a maximized window")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)
        hints = self.desktop.run(["xprop", "-id", window, "WM_NORMAL_HINTS"]).stdout
        self.assertIn("minimum size: 900 by 600", hints)
        self.desktop.screenshot("cloud-mode-window")
        self.assertEqual(self.desktop.run(["wmctrl", "-c", "KORVEL"]).returncode, 0)
        self.assertEqual(shell.wait(), 0, shell.stderr())

    def test_the_loader_page_renders_from_the_embedded_table(self):
        # Any absolute address is accepted as the cloud address, the content address too.
        self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": "korvel://localhost/index.html"})
        window = self.desktop.find_window("KORVEL")
        # The brand mark's blue stroke is on screen; its strokes are drawn after about 1 s, later
        # on a loaded machine.
        wait_until(lambda: self.desktop.count_pixels_near(
            self.desktop.screenshot("loader-page-in-window", window), (46, 143, 229)) > 200,
            timeout=30, interval=0.5, what="the mark's blue stroke")

    def test_an_unknown_embedded_path_is_answered_not_found(self):
        self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": "korvel://localhost/missing.html"})
        window = self.desktop.find_window("KORVEL")
        time.sleep(2.5)
        shot = self.desktop.screenshot("embedded-path-not-found", window)
        # The plain-text "not found" answer, not the loader page's mark.
        self.assertGreater(self.desktop.count_pixels_near(shot, (0, 0, 0), tolerance=60), 50)
        self.assertEqual(self.desktop.count_pixels_near(shot, (46, 143, 229)), 0)

    def test_environment_selects_cloud_mode_and_blanks_around_the_address_are_ignored(self):
        server = self.serve()
        shell = self.start_shell(env={"KORVEL_DEPLOY_MODE": "CLOUD", "KORVEL_CLOUD_URL": "  " + server.url("/") + " \t"})
        self.assertEqual(server.wait_report()["href"], server.url("/"))
        self.desktop.find_window("KORVEL")
        self.desktop.run(["wmctrl", "-c", "KORVEL"])
        self.assertEqual(shell.wait(), 0, shell.stderr())

    def test_an_unparsable_cloud_address_is_a_fatal_stop(self):
        for value, reason in (("", "relative URL without a base"), ("app.korvel.example", "relative URL without a base")):
            with self.subTest(value=value):
                shell = self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": value})
                self.assertEqual(shell.wait(), 101)
                err = shell.stderr()
                self.assertTrue(err.startswith("invalid KORVEL_CLOUD_URL"), err)
                self.assertIn(reason, err)

    def test_without_a_display_the_shell_stops_at_once_with_101(self):
        shell = self.start_shell("--cloud", env={"DISPLAY": None, "KORVEL_CLOUD_URL": "https://app.korvel.example/"})
        self.assertEqual(shell.wait(timeout=30), 101)
        self.assertIn("cannot open the display", shell.stderr())

    def test_a_cookie_set_by_the_page_survives_a_restart(self):
        server = self.serve(extra="<script>document.cookie = 'korvel_e2e=kept; max-age=3600; path=/';</script>")
        env = {"KORVEL_CLOUD_URL": server.url("/")}
        first = self.start_shell("--cloud", env=env)
        server.wait_report()
        self.desktop.find_window("KORVEL")
        self.desktop.run(["wmctrl", "-c", "KORVEL"])
        self.assertEqual(first.wait(), 0, first.stderr())
        server.reports.clear()
        server.pages["/"] = "<!doctype html>" + report_script(server.port, "{cookie: document.cookie}")
        second = self.start_shell("--cloud", env=env)
        self.assertIn("korvel_e2e=kept", server.wait_report()["cookie"])
        self.desktop.run(["wmctrl", "-c", "KORVEL"])
        self.assertEqual(second.wait(), 0, second.stderr())
        self.assertTrue((self.desktop.home / "data" / "com.korvel.platform").is_dir())


if __name__ == "__main__":
    main()
