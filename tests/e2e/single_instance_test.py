"""Single instance with real processes: a second start hands over to the running shell,
which raises its window, and ends without opening one."""
import socket
import struct
import threading

from harness import REMOTE_PAGE, DesktopTestCase, PageServer, RemotePage, main, report_script, wait_until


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

    def start_remote_first(self):
        server = PageServer({})
        server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
        self.addCleanup(server.close)
        first = self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": server.url("/")})
        server.wait_report(lambda r: "ready" in r)
        return RemotePage(server), server, first, self.desktop.find_window("KORVEL")

    def handoff_peer(self):
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        peer.connect(str(self.desktop.home / "runtime" / "com.korvel.platform-sic"))
        self.addCleanup(peer.close)
        return peer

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

    def test_idle_slow_and_repeating_hand_off_peers_leave_the_window_responsive(self):
        page, server, first, window = self.start_remote_first()
        self.minimise(window)
        idle = [self.handoff_peer() for _ in range(10)]
        slow = self.handoff_peer()
        slow.sendall(struct.pack("<II", 1542, 64)[:5])  # part of a header, then nothing
        stop = threading.Event()

        # Connects again as soon as the receiver drops it, so one is always waiting.
        def keep_connecting():
            while not stop.is_set():
                try:
                    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                        peer.connect(str(self.desktop.home / "runtime" / "com.korvel.platform-sic"))
                        peer.sendall(b"\x06")
                        peer.settimeout(0.2)
                        while not stop.is_set():
                            try:
                                if peer.recv(1) == b"":
                                    break
                            except socket.timeout:
                                pass
                except OSError:
                    stop.wait(0.05)
        connector = threading.Thread(target=keep_connecting)
        connector.start()
        self.addCleanup(connector.join)
        self.addCleanup(stop.set)

        # The page's bridge calls are answered by the UI thread: it is not held by the peers.
        for _ in range(5):
            self.assertEqual(page.invoke("nope"), (False, "Command nope not allowed by ACL"))
        # And an honest second start still gets through and raises the window.
        second = self.start_shell(env={"KORVEL_CLOUD_URL": server.url("/")})
        self.assertEqual(second.wait(60), 0, second.stderr())
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.desktop.net_wm_state(window), what="the window restored")
        self.assertIsNone(first.proc.poll())
        self.assertEqual(first.stderr(), "")
        for peer in idle:
            peer.setblocking(False)
            try:
                self.assertEqual(peer.recv(1), b"", "an idle peer was answered")
            except BlockingIOError:
                pass  # still waiting to be dropped

    def test_a_second_start_whose_command_line_is_over_the_bound_is_not_handed_over(self):
        server, env, first, window = self.start_first()
        self.minimise(window)
        # Ten arguments of 120,000 bytes: more than the 1 MiB the running instance takes.
        second = self.start_shell(*["x" * 120000] * 10, env=env)
        self.assertEqual(second.wait(30), 101, second.stderr())
        self.assertIn("too long to hand to the running instance", second.stderr())
        # Not handed over, so nothing was raised, and no second window opened.
        self.assertIn("_NET_WM_STATE_HIDDEN", self.desktop.net_wm_state(window))
        self.assertEqual([t for _, t in self.desktop.windows()].count("KORVEL"), 1)
        self.assertIsNone(first.proc.poll())


if __name__ == "__main__":
    main()
