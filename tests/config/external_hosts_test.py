"""KORVEL_EXTERNAL_HOSTS is checked when CMake configures: each bad value stops a scratch
configuration with a message naming the fault, a good one configures."""
import concurrent.futures
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("KORVEL_CMAKE", "cmake")
GOOD = ["korvel.example", "www.korvel.example", "portal.korvel.example", "accounts.korvel.example", "wa.me",
        "api.whatsapp.com"]


def configure(hosts):
    with tempfile.TemporaryDirectory(prefix="korvel-hosts-") as build:
        return subprocess.run([CMAKE, "-S", str(SOURCE), "-B", build, "-DKORVEL_BUILD_TESTS=OFF",
                               "-DKORVEL_BUILD_GUI=OFF", "-DKORVEL_EXTERNAL_HOSTS=" + ";".join(hosts)],
                              capture_output=True, text=True)


class ExternalHostsTest(unittest.TestCase):
    def test_bad_values_stop_the_configuration(self):
        cases = [
            ("five names", GOOD[:5], "it holds 5"),
            ("seven names", GOOD + ["x.example"], "it holds 7"),
            ("upper case", ["Korvel.example"] + GOOD[1:], '"Korvel.example" is not lower-case'),
            ("an IPv4 address", ["192.168.1.10"] + GOOD[1:], '"192.168.1.10" is an IP address'),
            ("a number as last label", ["host.0x7f"] + GOOD[1:], '"host.0x7f" is an IP address'),
            ("an IPv6 address", ["[::1]"] + GOOD[1:], '"[::1]" is an IP address'),
            ("a bare IPv6 address", ["fe80::1"] + GOOD[1:], '"fe80::1" is an IP address'),
            ("a port", ["korvel.example:8443"] + GOOD[1:], '"korvel.example:8443" is not a host name'),
            ("a scheme", ["https://korvel.example"] + GOOD[1:], "is not a host name"),
            ("a trailing dot", ["korvel.example."] + GOOD[1:], '"korvel.example." is not a host name'),
            ("an underscore", ["my_host.example"] + GOOD[1:], "is not a host name"),
            ("a leading hyphen", ["-korvel.example"] + GOOD[1:], "is not a host name"),
            ("an empty name", [""] + GOOD[1:], "is empty"),
            ("a name twice", [GOOD[1]] + GOOD[1:], "is listed twice"),
        ]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda case: configure(case[1]), cases))
        for (name, hosts, message), result in zip(cases, results):
            with self.subTest(name):
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("KORVEL_EXTERNAL_HOSTS must hold six lower-case host names", result.stderr)
                self.assertIn(message, " ".join(result.stderr.split()))

    def test_six_lower_case_names_configure(self):
        result = configure(["xn--bcher-kva.example", "1password.com", "a-b.example", "wa.me", "api.whatsapp.com",
                            "korvel.example"])
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
