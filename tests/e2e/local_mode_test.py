"""Local mode in the real window: the shell starts the backend bundle beside it, waits for
its health check, shows its page, and stops it at exit. The backend is the test backend
(tests/fixtures), steered through the environment that the shell passes on to it."""
import json
import os
import shutil
import signal
import socket
import time

from harness import alive, BUILD_DIR, SHELL, DesktopTestCase, main, wait_until

BACKEND = BUILD_DIR / "server" / "korvel-server.exe"
PORT_NOTICE = "KORVEL \u2014 local service unavailable"


class LocalModeTest(DesktopTestCase):
    def setUp(self):
        super().setUp()
        if not BACKEND.exists():
            self.skipTest(f"{BACKEND} is not laid out (target demo_bundle)")
        self.work = self.desktop.home / "local"
        self.work.mkdir()
        self.record = self.work / "record.txt"
        self.events = self.work / "events.txt"
        self.grandchild = self.work / "grandchild.pid"
        self.orphans = self.work / "orphans.pid"
        self.browser = self.work / "browser.pid"
        self.addCleanup(self.kill_leftovers)

    def backend_env(self, **extra):
        env = {"KORVEL_TEST_RECORD": str(self.record), "KORVEL_TEST_EVENTS": str(self.events)}
        env.update(extra)
        return env

    def event_lines(self):
        try:
            return [line.split(" ", 2) for line in self.events.read_text().splitlines()]
        except FileNotFoundError:
            return []

    def has_event(self, name):
        return any(fields[0] == name for fields in self.event_lines())

    def record_values(self, key):
        text = wait_until(lambda: self.record.exists() and self.record.read_text(), what="the backend's record")
        return [line[len(key) + 1:] for line in text.splitlines() if line.startswith(key + "=")]

    def backend_pid(self):
        return int(self.record_values("pid")[0])

    def kill_leftovers(self):
        # A failed test must not leave a backend holding the port for the next one.
        for path in (self.record, self.grandchild, self.orphans, self.browser):
            try:
                text = path.read_text()
            except FileNotFoundError:
                continue
            for line in text.splitlines():
                pid = line[4:] if line.startswith("pid=") else line if line.isdigit() else None
                if pid and alive(int(pid)):
                    os.kill(int(pid), signal.SIGKILL)

    def close_main(self, shell):
        self.desktop.find_window("KORVEL")
        self.assertEqual(self.desktop.run(["wmctrl", "-c", "KORVEL"]).returncode, 0)
        return shell.wait(30)

    def test_the_backend_page_replaces_the_loader_page_and_may_call_the_commands(self):
        shell = self.start_shell(env=self.backend_env(KORVEL_TEST_AUTORUN="update_progress",
                                                      KORVEL_HTTP_PORT="1", APP_VERSION="0.0.0"))
        wait_until(lambda: self.has_event("page"), 60, what="the window to load the backend page")
        report = wait_until(lambda: next((f for f in self.event_lines() if f[0] == "report"), None), 30,
                            what="the page's report")
        self.assertEqual(json.loads(report[2]), {"command": "update_progress", "ok": True,
                                                 "answer": {"downloaded": 0, "total": 0}})
        self.assertEqual(self.record_values("cwd"), [str(BUILD_DIR / "server")])
        self.assertEqual(self.record_values("argv"), [str(BUILD_DIR / "server" / "korvel-server.exe")])
        env = self.record_values("env")
        self.assertEqual([e for e in env if e.startswith("KORVEL_HTTP_PORT=")], ["KORVEL_HTTP_PORT=18181"])
        self.assertEqual([e for e in env if e.startswith("APP_VERSION=")], ["APP_VERSION=1.0.11"])
        time.sleep(1)  # let the web view paint the page before the picture
        self.desktop.screenshot("local-mode-backend-page")

        pid = self.backend_pid()
        self.assertEqual(self.close_main(shell), 0, shell.stderr())
        self.assertTrue(self.has_event("stdin-eof") and self.has_event("exit"), self.event_lines())
        self.assertFalse(alive(pid))

    def test_a_backend_that_ignores_its_input_is_ended_with_its_tree_at_exit(self):
        shell = self.start_shell(env=self.backend_env(KORVEL_TEST_STDIN="ignore",
                                                      KORVEL_TEST_GRANDCHILD=str(self.grandchild)))
        wait_until(lambda: self.has_event("page"), 60, what="the backend page")
        pid = self.backend_pid()
        grandchild = int(wait_until(lambda: self.grandchild.exists() and self.grandchild.read_text()))
        started = time.monotonic()
        self.assertEqual(self.close_main(shell), 0, shell.stderr())
        self.assertGreaterEqual(time.monotonic() - started, 3.0, "the grace period comes before the kill")
        self.assertTrue(self.has_event("stdin-eof"))
        self.assertFalse(self.has_event("exit"))
        self.assertFalse(alive(pid))
        wait_until(lambda: not alive(grandchild), 5, what="the grandchild to end")

    def test_what_the_backend_leaves_running_ends_at_exit_and_frees_the_port(self):
        # A worker that stays in its group and a daemon in a session of its own, both
        # keeping the listening socket, as server frameworks leave them; the backend itself
        # obeys the end of its input.
        shell = self.start_shell(env=self.backend_env(KORVEL_TEST_ORPHANS=str(self.orphans)))
        wait_until(lambda: self.has_event("page"), 60, what="the backend page")
        pid = self.backend_pid()
        orphans = [int(p) for p in wait_until(lambda: self.orphans.exists() and self.orphans.read_text()).split()]
        self.assertEqual(len(orphans), 2)
        self.assertTrue(all(alive(p) for p in orphans))
        self.assertEqual(self.close_main(shell), 0, shell.stderr())
        self.assertTrue(self.has_event("exit"), self.event_lines())
        self.assertFalse(alive(pid))
        for orphan in orphans:
            wait_until(lambda: not alive(orphan), 5, what=f"process {orphan} to end")
        probe = socket.socket()
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.addCleanup(probe.close)
        probe.bind(("127.0.0.1", 18181))  # raises while anything still listens there
        probe.listen()

    def test_a_killed_shell_takes_the_backend_and_all_it_left_with_it_and_frees_the_port(self):
        # No exit runs: the shell is killed outright, as a crash ends it.
        shell = self.start_shell(env=self.backend_env(KORVEL_TEST_STDIN="ignore",
                                                      KORVEL_TEST_ORPHANS=str(self.orphans)))
        wait_until(lambda: self.has_event("page"), 60, what="the backend page")
        pid = self.backend_pid()
        orphans = [int(p) for p in wait_until(lambda: self.orphans.exists() and self.orphans.read_text()).split()]
        self.assertEqual(len(orphans), 2)
        shell.proc.kill()
        self.assertEqual(shell.wait(30), -signal.SIGKILL)
        for process in [pid, *orphans]:
            wait_until(lambda: not alive(process), 2, what=f"process {process} to end")
        probe = socket.socket()
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.addCleanup(probe.close)
        probe.bind(("127.0.0.1", 18181))  # raises while anything still listens there
        probe.close()
        # And so the next start finds the port free and shows the backend page again.
        self.events.unlink()
        again = self.start_shell(env=self.backend_env())
        wait_until(lambda: self.has_event("page"), 60, what="the backend page of the next start")
        self.assertEqual(self.close_main(again), 0, again.stderr())

    def test_a_browser_that_the_link_opener_starts_in_a_session_of_its_own_outlives_the_shell(self):
        # Some link openers start the browser with setsid; this one records the browser's pid.
        opener_dir = self.work / "bin"
        opener_dir.mkdir()
        opener = opener_dir / "xdg-open"
        opener.write_text("#!/bin/sh\n"
                          f"setsid -f sh -c 'echo $$ > \"{self.browser}.tmp\"; "
                          f"mv \"{self.browser}.tmp\" \"{self.browser}\"; exec sleep 300'\n")
        opener.chmod(0o755)
        path = f"{opener_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}"
        shell = self.start_shell(env=self.backend_env(KORVEL_TEST_AUTORUN="open_external",
                                                      KORVEL_TEST_AUTORUN_URL="https://korvel.example/help",
                                                      PATH=path))
        report = wait_until(lambda: next((f for f in self.event_lines() if f[0] == "report"), None), 60,
                            what="the page's report")
        self.assertEqual(json.loads(report[2]), {"command": "open_external", "ok": True, "answer": None})
        browser = int(wait_until(lambda: self.browser.exists() and self.browser.read_text()))
        self.assertTrue(alive(browser))
        self.assertNotEqual(os.getsid(browser), os.getsid(shell.proc.pid))
        self.assertEqual(self.close_main(shell), 0, shell.stderr())
        self.assertTrue(alive(browser), "the user's browser was ended with the shell")
        os.kill(browser, signal.SIGKILL)

    def test_a_termination_signal_ends_the_shell_through_its_exit_and_stops_the_backend(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.record = self.work / f"record-{number.name}.txt"
                self.events = self.work / f"events-{number.name}.txt"
                try:
                    # This backend stays on after its input ends: only the exit's stop ends it.
                    shell = self.start_shell(env=self.backend_env(KORVEL_TEST_STDIN="ignore"))
                    wait_until(lambda: self.has_event("page"), 60, what="the backend page")
                    pid = self.backend_pid()
                    shell.proc.send_signal(number)
                    self.assertEqual(shell.wait(30), 0, shell.stderr())
                    self.assertTrue(self.has_event("stdin-eof"), self.event_lines())
                    self.assertFalse(alive(pid))
                    self.assertFalse((self.desktop.home / "runtime" / "com.korvel.platform-sic").exists())
                finally:
                    self.kill_leftovers()  # a failed case must not keep the port from the next

    def test_a_backend_that_never_answers_leaves_the_loader_page(self):
        shell = self.start_shell(env=self.backend_env(KORVEL_TEST_HEALTH="never"))
        self.desktop.find_window("KORVEL")
        wait_until(lambda: self.has_event("listening"), 30, what="the backend to listen")
        time.sleep(3)
        self.assertFalse(self.has_event("page"))
        self.assertIsNone(shell.proc.poll())
        self.assertEqual(self.close_main(shell), 0, shell.stderr())

    def hold_port(self):
        """Another program listening on the shell's port for the rest of the test."""
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", 18181))
        holder.listen()
        self.addCleanup(holder.close)

    def test_a_taken_port_shows_the_notice_and_ends_start_up(self):
        self.hold_port()
        shell = self.start_shell(env=self.backend_env())
        notice = self.desktop.find_window(PORT_NOTICE)
        self.desktop.screenshot("port-in-use-notice", notice)
        self.assertIsNone(shell.proc.poll(), "start-up waits for the notice to be closed")
        self.desktop.run(["wmctrl", "-c", PORT_NOTICE])
        self.assertEqual(shell.wait(30), 101)
        self.assertIn("KORVEL local address 127.0.0.1:18181 is unavailable: Address already in use (98)",
                      shell.stderr())
        self.assertFalse(self.record.exists(), "no backend may be started")

    def test_a_termination_signal_during_the_port_notice_ends_the_start_up(self):
        self.hold_port()
        shell = self.start_shell(env=self.backend_env())
        self.desktop.find_window(PORT_NOTICE)
        shell.proc.send_signal(signal.SIGTERM)
        # The notice is answered as closed, so start-up fails as it does when the user closes it.
        self.assertEqual(shell.wait(30), 101, shell.stderr())
        self.assertIn("KORVEL local address 127.0.0.1:18181 is unavailable", shell.stderr())
        self.assertFalse(self.record.exists(), "no backend may be started")

    def install_copy(self, directory):
        directory.mkdir(parents=True)
        shutil.copy2(SHELL, directory / "korvel-desktop")
        return directory / "korvel-desktop"

    def test_no_complete_bundle_is_a_fatal_stop_naming_the_four_places(self):
        executable = self.install_copy(self.work / "bare")
        (self.work / "bare" / "server").mkdir()
        shutil.copy2(BACKEND, self.work / "bare" / "server" / "korvel-server.exe")  # no _internal
        shell = self.start_shell(env=self.backend_env(), executable=executable)
        self.assertEqual(shell.wait(60), 101)
        d = str(self.work / "bare")
        self.assertIn(f"complete KORVEL backend bundle not found; checked: {d}/server, {d}/resources/server, "
                      f"{d}/resources/server, {d}/server", shell.stderr())
        self.assertFalse(self.record.exists())

    def test_a_start_through_a_link_finds_the_bundle_beside_the_link(self):
        executable = self.install_copy(self.work / "real")
        linked = self.work / "linked"
        (linked / "server" / "_internal").mkdir(parents=True)
        (linked / "server" / "korvel-server.exe").symlink_to(BACKEND)
        (linked / "server" / "_internal" / "PYTHON313.DLL").touch()
        (linked / "korvel-desktop").symlink_to(executable)
        shell = self.start_shell(env=self.backend_env(), executable=linked / "korvel-desktop")
        wait_until(lambda: self.has_event("page"), 60, what="the backend page")
        self.assertEqual(self.record_values("cwd"), [str(linked / "server")])
        self.assertEqual(self.close_main(shell), 0, shell.stderr())


if __name__ == "__main__":
    main()
