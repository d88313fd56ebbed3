"""The README's pictures of the windows are what the windows look like today: each is taken again
from the real program (tests/e2e/quelt_e2e/screenshots.py, as scripts/screenshots takes it) and
compared with the picture in docs/, pixel by pixel outside the clock. The render is the same on
every machine that runs the tests (Xvfb's own software rendering, Debian's fonts, no window
manager), so a changed caption, control or layout fails here until the pictures are taken again;
a few pixels of slack keep a stray antialiased pixel from failing it."""

import os
import shutil
import tempfile
import unittest

from quelt_e2e import screenshots

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
# Fewer than one letter of the smallest caption.
SLACK_PIXELS = 16


class Screenshots(unittest.TestCase):
    def test_the_pictures_in_docs_are_the_windows_of_today(self):
        fresh = tempfile.mkdtemp(prefix="quelt-screenshots-")
        self.addCleanup(shutil.rmtree, fresh, True)
        masks = screenshots.take(fresh)
        self.assertEqual(sorted(masks), sorted(screenshots.PICTURES))
        for name in screenshots.PICTURES:
            with self.subTest(picture=name):
                differing = screenshots.differing_pixels(os.path.join(DOCS, name), os.path.join(fresh, name),
                                                         masks[name])
                self.assertIsNotNone(differing, f"docs/{name} has another size: run scripts/screenshots")
                self.assertLessEqual(differing, SLACK_PIXELS, f"docs/{name} is stale: run scripts/screenshots")


if __name__ == "__main__":
    unittest.main()
