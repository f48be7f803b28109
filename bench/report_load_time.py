#!/usr/bin/python3
"""Opens an HTML report in headless Chromium TIMES times (a fresh page each
time) and prints the load time the page measures itself (data-load-ms:
performance.now() from navigation start until the chain table is usable),
then opens the last chain and prints how long drawing it took.

Usage: report_load_time.py REPORT.html [TIMES]
"""
import os
import shutil
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def main():
    path = os.path.abspath(sys.argv[1])
    times = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    options = Options()
    options.binary_location = shutil.which("chromium") or shutil.which("chromium-browser")
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1200",
                 "--disable-dev-shm-usage"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    try:
        for _ in range(times):
            driver.get("about:blank")
            driver.get("file://" + path)
            WebDriverWait(driver, 120).until(
                lambda d: d.execute_script("return document.documentElement.getAttribute('data-load-ms')"))
            ms = driver.execute_script("return document.documentElement.getAttribute('data-load-ms')")
            count = driver.execute_script("return document.getElementById('table').getAttribute('data-count')")
            start = driver.execute_script("return document.documentElement.getAttribute('data-script-start-ms')")
            nav = driver.execute_script("const n = performance.getEntriesByType('navigation')[0];"
                                        "return [n.responseEnd, n.domInteractive, n.domContentLoadedEventEnd]")
            print("load %s ms (script from %s ms; response end, DOM interactive, DOMContentLoaded end: %s), "
                  "%s chains in the table" % (ms, start, ", ".join("%.0f" % v for v in nav), count))
        # Each opening is timed to the next frame, so that the picture's layout counts.
        opening = ("const done = arguments[arguments.length - 1]; const t = performance.now();"
                   "window.respredReport.open(arguments[0]);"
                   "requestAnimationFrame(() => setTimeout(() => done([performance.now() - t,"
                   " document.querySelectorAll('#picture svg g.pred text').length])));")
        driver.set_script_timeout(120)
        for what, i in (("the first chain, the page's first opening", 0), ("the second chain", 1),
                        ("the last chain", -1)):
            if i < 0:
                i = driver.execute_script("return window.respredReport.chains") - 1
            ms, n = driver.execute_async_script(opening, i)
            print("opening %s (%d residues): %.0f ms" % (what, n, ms))
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
