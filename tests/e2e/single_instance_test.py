"""Single instance with real processes: a second start hands over to the running shell,
which raises its window, and ends without opening one."""
from harness import DesktopTestCase, PageServer, main, report_script, wait_until


class SingleInstanceTest(DesktopTestCase):
    def start_first(self):
        server = PageServer({})
        server.pages["/"] = "<!doctype html><title>cloud</title>" + report_script(server.port, "{href: location.href}")
        server.pages["/other"] = "<!doctype html><title>other</title>"
        self.addCleanup(server.close)
        env = {"KORVEL_CLOUD_URL": server.url("/")}
        first = self.start_shell("--cloud", env=env)
        server.wait_report()
        window = self.desktop.find_window("KORVEL")
        return server, env, first, window

    def requests_for(self, server, path):
        with server.cond:
            return [r for r in server.requests if r[0] == "GET" and r[1] == path]

    def minimise(self, window):
        self.desktop.run(["xdotool", "windowminimize", str(int(window, 16))])
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.desktop.net_wm_state(window), what="a minimised window")

    def test_second_start_ends_with_zero_and_raises_the_minimised_first_window(self):
        server, env, first, window = self.start_first()
        self.minimise(window)
        loads = len(self.requests_for(server, "/"))

        second = self.start_shell(env=env)
        self.assertEqual(second.wait(15), 0, second.stderr())
        self.assertEqual(second.stderr(), "")

        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.desktop.net_wm_state(window), what="the window restored")
        wait_until(lambda: self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip() == str(int(window, 16)),
                   what="the first window active")
        self.assertEqual([t for _, t in self.desktop.windows()].count("KORVEL"), 1)
        # A window of the second start would have loaded the cloud page.
        self.assertEqual(len(self.requests_for(server, "/")), loads)
        self.assertIsNone(first.proc.poll())

    def test_arguments_of_a_second_start_change_nothing_in_the_first(self):
        server, env, first, window = self.start_first()
        loads = len(self.requests_for(server, "/"))
        second = self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": server.url("/other")})
        self.assertEqual(second.wait(15), 0, second.stderr())
        # The raise is the only effect: once it has happened, nothing was reloaded or opened.
        wait_until(lambda: self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip() == str(int(window, 16)),
                   what="the first window active")
        self.assertEqual(len(self.requests_for(server, "/")), loads)
        self.assertEqual(self.requests_for(server, "/other"), [])
        self.assertEqual([t for _, t in self.desktop.windows()].count("KORVEL"), 1)

    def test_a_start_after_the_first_has_ended_becomes_the_first_instance(self):
        server, env, first, window = self.start_first()
        self.desktop.run(["wmctrl", "-c", "KORVEL"])
        self.assertEqual(first.wait(), 0, first.stderr())
        server.reports.clear()
        again = self.start_shell("--cloud", env=env)
        server.wait_report()
        self.desktop.find_window("KORVEL")
        self.assertIsNone(again.proc.poll())
        self.assertTrue((self.desktop.home / "runtime" / "com.korvel.platform-sic").exists())


if __name__ == "__main__":
    main()
