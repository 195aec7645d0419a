"""open_external's link opener in the real shell: a flood of calls from the backend page,
with a stand-in opener that stays running (as one that waits for the browser does), starts
only a bounded number of openers at once, answers the rest "failed", and collects every
opener once it has ended."""
import os
import pathlib

from harness import DesktopTestCase, PageServer, REMOTE_PAGE, RemotePage, main, wait_until

CALLS = 300
BOUND = 64  # detached starts that may run at once


def children(pid):
    """(pid, state) of each child of pid."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):  # ended while the table was read
            continue
        if int(fields[1]) == pid:
            found.append((int(entry.name), fields[0]))
    return found


class ExternalLaunchTest(DesktopTestCase):
    def test_a_flood_of_links_starts_a_bounded_number_of_openers_and_collects_them_all(self):
        opener_dir = self.desktop.home / "bin"
        opener_dir.mkdir()
        opener = opener_dir / "xdg-open"
        opener.write_text("#!/bin/sh\nexec sleep 5\n")
        opener.chmod(0o755)
        server = PageServer({}, port=18181)
        self.addCleanup(server.close)
        server.pages["/"] = REMOTE_PAGE % {"port": server.port, "extra": ""}
        shell = self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": "http://127.0.0.1:18181/",
                                                 "PATH": f"{opener_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
        server.wait_report(lambda r: "ready" in r)
        before = {pid for pid, _ in children(shell.proc.pid)}  # the web engine's own processes

        page = RemotePage(server)
        ok, answers = page.run(f"""
            const calls = [];
            for (let i = 0; i < {CALLS}; ++i)
              calls.push(window.__KORVEL__.invoke('open_external', {{url: 'https://korvel.example/' + i}})
                         .then(() => 'null', e => String(e)));
            const counts = {{}};
            for (const a of await Promise.all(calls)) counts[a] = (counts[a] || 0) + 1;
            return counts;""", timeout=120)
        self.assertTrue(ok, answers)
        openers = [p for p, _ in children(shell.proc.pid) if p not in before]
        self.assertLessEqual(len(openers), BOUND)
        self.assertEqual(answers.get("null", 0) + answers.get("failed", 0), CALLS, answers)
        self.assertLessEqual(answers.get("null", 0), BOUND, answers)
        self.assertGreaterEqual(answers.get("failed", 0), CALLS - BOUND, answers)
        # Once the openers have ended, none stays behind as a zombie.
        wait_until(lambda: not [p for p, _ in children(shell.proc.pid) if p not in before], 30,
                   what="every opener to be collected")
        ok, answer = page.run(
            "return await window.__KORVEL__.invoke('open_external', {url: 'https://korvel.example/after'});")
        self.assertEqual((ok, answer), (True, None), "an ended opener frees its place")


if __name__ == "__main__":
    main()
