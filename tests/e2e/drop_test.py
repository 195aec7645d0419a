"""Files and links dropped on window main: a real drag (XTEST pointer events, the XDND protocol)
from a second program onto the shell's window. The window never leaves its page because of
a drop; a page that takes drops itself gets them."""
import subprocess
import time

from harness import BUILD_DIR, REMOTE_PAGE, DesktopTestCase, PageServer, RemotePage, main, wait_until

DRAG_SOURCE = BUILD_DIR / "tests" / "e2e" / "drag_source"

# Reports that a drag is over the page; cancels nothing, so the drop is left to the web view.
WATCH_DRAGS = """<script>
var lastReport = 0;
document.addEventListener('dragover', function () {
  if (Date.now() - lastReport < 500) return;
  lastReport = Date.now();
  fetch('/report', {method: 'POST', body: JSON.stringify({dragover: true})});
});
</script>"""

# Takes drops itself, as a page with an upload area does.
TAKE_DROPS = """<script>
document.addEventListener('dragover', function (e) { e.preventDefault(); });
document.addEventListener('drop', function (e) {
  e.preventDefault();
  fetch('/report', {method: 'POST', body: JSON.stringify({
    dropped: e.dataTransfer.getData('text/uri-list'), types: Array.from(e.dataTransfer.types)})});
});
</script>"""


class DropTest(DesktopTestCase):
    def setUp(self):
        if not DRAG_SOURCE.exists():
            self.skipTest(f"{DRAG_SOURCE} is not built")
        super().setUp()

    def open_page(self, extra):
        self.server = PageServer({}, port=18181)
        self.addCleanup(self.server.close)
        self.server.pages["/"] = REMOTE_PAGE % {"port": self.server.port, "extra": extra}
        self.shell = self.start_shell("--cloud", env={"KORVEL_CLOUD_URL": self.server.url("/")})
        self.server.wait_report(lambda r: "ready" in r)
        self.window = str(int(self.desktop.find_window("KORVEL"), 16))
        return RemotePage(self.server)

    def drag_onto_main(self, uri, expect_dragover=True):
        source = subprocess.Popen([str(DRAG_SOURCE), uri], env=self.desktop.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(source.wait)
        self.addCleanup(source.kill)
        source_window = str(int(self.desktop.find_window("drag source"), 16))
        wait_until(lambda: "IsViewable" in self.desktop.run(["xwininfo", "-id", source_window]).stdout,
                   what="the drag source on screen")
        run = self.desktop.run
        run(["xdotool", "mousemove", "--window", source_window, "100", "100"])
        run(["xdotool", "mousedown", "1"])
        # GTK starts a drag after the pointer has moved some pixels with the button held.
        for step in range(1, 20):
            run(["xdotool", "mousemove", "--window", source_window, str(100 - step * 5), str(100 - step * 5)])
            time.sleep(0.03)
        for x, y in ((400, 300), (410, 310), (420, 320)):
            run(["xdotool", "mousemove", "--window", self.window, str(x), str(y)])
            time.sleep(0.2)
        if expect_dragover:
            self.server.wait_report(lambda r: r.get("dragover"), 20)
        run(["xdotool", "mouseup", "1"])
        # WebKit asks for the data and acts on the drop after the button is released.
        time.sleep(2)
        source.kill()
        wait_until(lambda: all(t != "drag source" for _, t in self.desktop.windows()), what="the drag source gone")

    def test_a_dropped_file_or_link_leaves_the_page_where_it_is(self):
        page = self.open_page(WATCH_DRAGS)
        dropped = self.desktop.home / "invoice.txt"
        dropped.write_text("a file the user dropped\n")
        for uri in (dropped.as_uri(), "https://korvel.example/elsewhere"):
            with self.subTest(uri=uri):
                self.server.reports.clear()
                self.drag_onto_main(uri)
                self.assertEqual(page.run("return location.href;"), (True, self.server.url("/")))
                self.assertEqual([r for r in self.server.reports if "ready" in r], [], "the page was not loaded again")
        self.desktop.screenshot("drop-on-main")
        self.assertIn("KORVEL", [t for _, t in self.desktop.windows()])

    def test_a_page_that_takes_drops_gets_them_and_stays(self):
        page = self.open_page(TAKE_DROPS)
        self.drag_onto_main("https://korvel.example/report.pdf", expect_dragover=False)
        report = self.server.wait_report(lambda r: "dropped" in r, 20)
        self.assertIn("text/uri-list", report["types"])
        self.assertEqual(report["dropped"].strip(), "https://korvel.example/report.pdf")
        self.assertEqual(page.run("return location.href;"), (True, self.server.url("/")))


if __name__ == "__main__":
    main()
