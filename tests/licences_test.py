"""The licence check: which licence expressions a proprietary program may not link, and the
helper as built links none of them."""

import importlib.machinery
import importlib.util
import os
import subprocess
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "scripts", "check-licences")
BIN = os.environ.get("QUILLMATE_BIN", os.path.join(HERE, "..", "build", "bin"))

loader = importlib.machinery.SourceFileLoader("check_licences", SCRIPT)
found = importlib.util.spec_from_loader("check_licences", loader)
check = importlib.util.module_from_spec(found)
loader.exec_module(check)


class Licences(unittest.TestCase):
    def test_only_the_gpl_alone_is_refused(self):
        rows = [
            ("GPL-3+", True),
            ("GPL-2", True),
            ("AGPL-3+", True),
            ("GPL-2+ or GPL-3", True),
            ("LGPL-2.1+", False),
            ("LPGL-2.1+", False),
            ("GPL-2+ or LGPL-2.1+", False),
            ("BSD-3-clause or GPL-2", False),
            ("GPL-3+ with GCC-exception-3.1", False),
            ("Expat", False),
        ]
        for licence, refused in rows:
            with self.subTest(licence):
                self.assertEqual(check.gpl_only(licence), refused)

    def test_the_main_licence_is_read_from_a_machine_readable_file_only(self):
        dep5 = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
                "Files: debian/*\nLicense: GPL-2+\n\nFiles: *\nCopyright: someone\n"
                "License: BSD-2-clause\n")
        self.assertEqual(check.main_licence(dep5), "BSD-2-clause")
        self.assertIsNone(check.main_licence("This package was debianized by someone.\n"))

    @unittest.skipIf(os.environ.get("QUILLMATE_SANITIZE"),
                     "a sanitizer's runtime is linked only into test builds, never shipped")
    def test_the_helper_links_nothing_it_may_not(self):
        # The learner ships with it; the training tools it runs are programs of their own.
        for program in ("quillmate-dictate", "quillmate-dictate-learn"):
            result = subprocess.run([SCRIPT, os.path.join(BIN, program)], capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotIn("flite", result.stdout)
            self.assertNotIn("espeak", result.stdout)
            self.assertNotIn("sphinxtrain", result.stdout)


if __name__ == "__main__":
    unittest.main()
