#!/usr/bin/python3
"""The HTML report and the SVG pictures in a real browser.

Usage: report_browser_test.py RESPRED RESPRED_PREP TOP_FOLDER [--screenshot PNG]

Predicts the 112 held-out example chains, writes their report and pictures,
and checks in headless Chromium that the page loads without a console error,
shows the Q3 and SOV of `respred-prep eval`, holds 112 chains in a table that
draws only the rows in view, sorts and filters, and draws an opened chain
exactly as `respred-prep plot` does; then that chain names made of markup
stay text, and that every name of tests/data/hostile/names.tsv, through
fasta and respred, shows as the text it is and runs nothing (with and
without the page's Content-Security-Policy, which stops a smuggled script). The pictures must pass xmllint and rsvg-convert. Exits 77 (a
skipped test) when Chromium, its driver or Selenium is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

SKIP = 77


def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, **kw).stdout


def png_is_blank(data):
    """True when a PNG holds (next to) one colour: its pixel bytes take few values."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    pixels = zlib.decompress(idat)
    return len(set(pixels)) < 16


class Failures:
    def __init__(self):
        self.count = 0
        self.checks = 0

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            self.count += 1
            print("FAIL:", what)


def open_browser(webdriver, Options, Service):
    options = Options()
    options.binary_location = find_browser()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,1600",
                 "--disable-dev-shm-usage"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver_path), options=options)


def load(driver, WebDriverWait, path):
    driver.get("file://" + os.path.abspath(path))
    WebDriverWait(driver, 30).until(
        lambda d: d.execute_script("return document.documentElement.getAttribute('data-load-ms')"))
    return float(driver.execute_script("return document.documentElement.getAttribute('data-load-ms')"))


def rendered_names(driver):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('#rows .row')).map(r => r.firstChild.textContent)")


def type_search(driver, By, text):
    from selenium.webdriver.common.keys import Keys
    box = driver.find_element(By.ID, "search")
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    if text:
        box.send_keys(text)


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]


def hostile_names(top):
    """The rows of tests/data/hostile/names.tsv: (header text as bytes, the
    chain name fasta writes or None when it refuses the name, why)."""
    def unescape(text):
        out, i = bytearray(), 0
        while i < len(text):
            if text[i] == "\\" and i + 1 < len(text):
                if text[i + 1] == "x":
                    out.append(int(text[i + 2:i + 4], 16))
                    i += 4
                    continue
                out += b"\t" if text[i + 1] == "t" else text[i + 1].encode()
                i += 2
                continue
            out += text[i].encode()
            i += 1
        return bytes(out)
    rows = []
    with open(os.path.join(top, "tests", "data", "hostile", "names.tsv"), encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, times, fasta, why = line.split("\t")
            header = unescape(name) * int(times)
            rows.append((header, None if fasta == "-" else header if fasta == "=" else unescape(fasta), why))
    return rows


def cell_texts(driver, selector):
    """The text of the cells of each row that `selector` finds."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).map(r => Array.from(r.cells).map(c => c.textContent))",
        selector)


def summary_and_accuracy(f, driver, By, figures):
    """What the page's script draws from the program's figures: the summary,
    the per-class figures and the confusion matrix as eval gives them, and
    the two charts over every chain and every labelled residue."""
    f.check(driver.find_element(By.ID, "residue-total").text == figures["residues"], "the summary counts the residues")
    f.check(driver.find_element(By.ID, "outputs").text == "H E C (means and deviations)", "the outputs line")
    f.check(len(driver.find_element(By.ID, "written").text) == len("2000-01-01 00:00 UTC"), "the date written")
    counts = cell_texts(driver, "#class-counts tr")
    f.check(counts[0] == ["class", "predicted", "share", "labelled", "share"] and
            sum(int(r[3]) for r in counts[1:]) == int(figures["labelled"]) and
            all(r[2].endswith("%") and r[4].endswith("%") for r in counts[1:]), "the class counts: %s" % counts)
    f.check(driver.find_element(By.ID, "q").text == "Q3 %s on %s labelled residues" % (figures["Q3"], figures["labelled"]),
            "the Q3 line: %s" % driver.find_element(By.ID, "q").text)
    want = [["class", "precision", "recall", "MCC", "SOV", "SOV mean"]] + [
        [c] + [figures["%s.%s" % (what, c)] for what in ("precision", "recall", "mcc", "sov", "sov_mean")] for c in "HEC"]
    f.check(cell_texts(driver, "#per-class tr") == want, "the per-class figures are eval's: %s" % cell_texts(driver, "#per-class tr"))
    want = [["", "H", "E", "C"]] + [[t] + [figures["confusion.%s.%s" % (t, p)] for p in "HEC"] for t in "HEC"]
    f.check(cell_texts(driver, "#confusion tr") == want, "the confusion matrix is eval's")
    bars = driver.execute_script("return Array.from(document.querySelectorAll('#accuracy svg.histogram rect'))"
                                 ".map(r => r.textContent)")
    f.check(len(bars) == 10 and sum(int(b.split(": ")[1].split()[0]) for b in bars) == 112,
            "ten bars of the chains' accuracy over 112 chains: %s" % bars)
    dots = driver.execute_script("return Array.from(document.querySelectorAll('#accuracy svg.reliability circle'))"
                                 ".map(r => r.textContent)")
    f.check(dots and sum(int(d.split(" right of ")[1].split()[0]) for d in dots) == int(figures["labelled"]),
            "the reliability bins hold every labelled residue: %s" % dots)


def unlabelled_page(f, driver, By, WebDriverWait, prep, work):
    """A prediction without labels that are classes: no accuracy section, no
    labelled columns, and the residues left out counted."""
    pred = os.path.join(work, "unlabelled.pred")
    with open(pred, "w") as out:
        out.write("# Output alphabet HEC\n? A u 1 0.8 0.1 0.1 H\nx C u 2 0.1 0.8 0.1 E\n")
    page = os.path.join(work, "unlabelled.html")
    run([prep, "report", pred, "-o", page])
    load(driver, WebDriverWait, page)
    f.check(driver.execute_script("return document.getElementById('accuracy')") is None, "no accuracy section")
    f.check(cell_texts(driver, "#class-counts tr") ==
            [["class", "predicted", "share"], ["H", "1", "50.0%"], ["E", "1", "50.0%"], ["C", "0", "0.0%"]],
            "the class counts without labelled columns: %s" % cell_texts(driver, "#class-counts tr"))
    f.check(driver.find_element(By.ID, "left-out").text ==
            "2 residues have a label that is no class; the accuracy figures leave them out.", "the residues left out")
    f.check(driver.find_element(By.ID, "outputs").text == "H E C (means)", "the outputs line without deviations")
    errors = console_errors(driver)
    f.check(not errors, "no console error on the unlabelled page: %s" % errors)


def golden_pictures(f, driver, WebDriverWait, prep, top, work):
    """The page draws the pictures of tests/data/prep/picture (rows of ten,
    deviations, a label that is no class, a Latin-1 letter, a returning name
    of markup, more outputs than classes) as the files there, byte for byte."""
    folder = os.path.join(top, "tests", "data", "prep", "picture")
    for fixture in ("bands", "plain"):
        page = os.path.join(work, fixture + ".html")
        run([prep, "report", "-w", "10", os.path.join(folder, fixture + ".pred"), "-o", page])
        load(driver, WebDriverWait, page)
        drawn = driver.execute_script(
            "const out = []; for (let i = 0; i < window.respredReport.chains; i++) out.push(window.respredReport.chainSvg(i));"
            "return out;")
        files = sorted(os.listdir(os.path.join(folder, fixture)))
        want = [open(os.path.join(folder, fixture, n), encoding="utf-8").read() for n in files]
        f.check(drawn == want, "the page draws the golden pictures of %s (%d of %d equal)" %
                (fixture, sum(1 for a, b in zip(drawn, want) if a == b), len(want)))


# Before the page's own code: every Content-Security-Policy violation kept
# (a name that became markup would cause one even where the policy stops it).
WATCH_VIOLATIONS = """
window.cspViolations = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.cspViolations.push(e.violatedDirective + ' ' + e.blockedURI + ' ' + (e.sample || ''));
});
"""


def hostile_table(f, driver, By, WebDriverWait, respred, prep, top, work):
    """The hostile-name table through fasta, respred, report and plot: each
    name shows as the text it is, nothing of it runs, no policy violation;
    without the policy the escaping alone still runs nothing, and with it a
    script smuggled into the page is stopped."""
    rows = hostile_names(top)
    folder = os.path.join(work, "table")
    os.mkdir(folder)
    with open(os.path.join(folder, "in.fa"), "wb") as fa:
        for header, name, _ in rows:
            if name is not None:
                fa.write(b">" + header + b"\nMKVLA\n")
    run([prep, "fasta", "in.fa", "-o", "in.res"], cwd=folder, stderr=subprocess.DEVNULL)
    # The prediction file's own name is hostile too: it is the page's title.
    pred_name = "<img src=x onerror=window.pwned=12>.pred"
    with open(os.path.join(folder, pred_name), "wb") as out:
        out.write(run([respred, "-slist", "-pc", "-a", os.path.join(folder, "in.res"), "examples/nets_seq.lst"],
                      cwd=top))
    run([prep, "report", pred_name, "-o", "r.html"], cwd=folder)
    run([prep, "plot", pred_name, "-o", "svg"], cwd=folder)

    titles, seen = [], {}
    for _, name, _ in rows:
        if name is None:
            continue
        text = name.decode("utf-8")
        seen[text] = seen.get(text, 0) + 1
        titles.append(text + (" [%d]" % seen[text] if seen[text] > 1 else ""))
    svgs = sorted(os.listdir(os.path.join(folder, "svg")))
    f.check(len(svgs) == len(titles), "one picture per chain of the table (%d of %d)" % (len(svgs), len(titles)))
    f.check(sorted(os.listdir(folder)) == sorted(["in.fa", "in.res", pred_name, "r.html", "svg"]),
            "no file of the table outside its folder: %s" % sorted(os.listdir(folder)))
    paths = [os.path.join(folder, "svg", n) for n in svgs]
    if shutil.which("xmllint"):
        lint = subprocess.run(["xmllint", "--noout"] + paths, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        f.check(lint.returncode == 0, "xmllint passes the table's pictures: %s" % lint.stderr[:300])
    if shutil.which("rsvg-convert"):
        bad = [n for n, p in zip(svgs, paths)
               if subprocess.run(["rsvg-convert", p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode]
        f.check(not bad, "rsvg-convert draws the table's pictures: %s" % bad)

    driver.get_log("browser")  # what came before
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_VIOLATIONS})
    report = os.path.join(folder, "r.html")
    load(driver, WebDriverWait, report)
    f.check(driver.title == "Prediction report: " + pred_name, "the file's name is the page's title: %r" % driver.title)
    f.check(driver.find_element(By.ID, "input").text == pred_name, "the file's name shows as text")
    shown = set(rendered_names(driver))
    driver.execute_script("const v = document.getElementById('viewport'); v.scrollTop = v.scrollHeight;")
    WebDriverWait(driver, 5).until(lambda d: titles[-1] in rendered_names(d))
    shown |= set(rendered_names(driver))
    f.check(shown == set(titles), "every name of the table shown as text in the table: %s" % sorted(set(titles) - shown))
    wrong = []
    for i, t in enumerate(titles):
        driver.execute_script("window.respredReport.open(arguments[0])", i)
        got = driver.execute_script("return document.querySelector('#picture svg text.title').textContent")
        heading = driver.execute_script("return document.getElementById('detail-title').textContent")
        if got != t + ": 5 residues" or heading != t:
            wrong.append((t[:40], got[:60], heading[:40]))
    f.check(not wrong, "each opened chain's heading and picture title are its name as text: %s" % wrong)
    type_search(driver, By, "</script><script>window.pwned=5</script>")
    f.check(rendered_names(driver) == ["</script><script>window.pwned=5</script>"],
            "the search finds a name of markup: %s" % rendered_names(driver))
    f.check(driver.execute_script("return typeof window.pwned") == "undefined", "no name of the table ran")
    f.check(driver.execute_script("return document.scripts.length") == 3, "only the page's three scripts")
    f.check(driver.execute_script("return document.querySelectorAll('img, iframe, foreignObject, style').length") == 1,
            "no element from a name (the page's one style)")
    f.check(driver.execute_script("return window.cspViolations") == [],
            "no policy violation: %s" % driver.execute_script("return window.cspViolations"))
    errors = console_errors(driver)
    f.check(not errors, "no console error on the table's page: %s" % errors)

    # The escaping alone, without the policy, runs nothing either.
    with open(report, encoding="utf-8") as page:
        html = page.read()
    meta = html.index('<meta http-equiv="Content-Security-Policy"')
    bare = html[:meta] + html[html.index(">", meta) + 1:]
    with open(os.path.join(folder, "bare.html"), "w", encoding="utf-8") as out:
        out.write(bare)
    load(driver, WebDriverWait, os.path.join(folder, "bare.html"))
    for i in range(len(titles)):
        driver.execute_script("window.respredReport.open(arguments[0])", i)
    f.check(driver.execute_script("return typeof window.pwned") == "undefined",
            "without the policy no name of the table runs")
    f.check(driver.execute_script("return document.querySelectorAll('img').length") == 0, "nor becomes an <img>")

    # The policy alone: a script and a handler slipped into the page are stopped.
    smuggled = html.replace("<section id=\"chains\">",
                            "<script>window.pwned=98</script><img src=x onerror=\"window.pwned=99\">"
                            "<section id=\"chains\">", 1)
    with open(os.path.join(folder, "smuggled.html"), "w", encoding="utf-8") as out:
        out.write(smuggled)
    driver.get_log("browser")
    load(driver, WebDriverWait, os.path.join(folder, "smuggled.html"))
    f.check(driver.execute_script("return typeof window.pwned") == "undefined",
            "the policy stops a script that is not the page's own")
    violations = driver.execute_script("return window.cspViolations")
    f.check(sorted(v.split()[0] for v in violations if v.startswith("script-src")) ==
            ["script-src-attr", "script-src-elem"], "the two are script-src violations: %s" % violations)
    f.check(driver.execute_script("return window.respredReport.chains") == len(titles),
            "the page's own script still runs")
    driver.get_log("browser")


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    respred, prep, top = (os.path.abspath(a) for a in sys.argv[1:4])
    screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        print("skipped: python3-selenium is not installed")
        return SKIP
    if find_browser() is None or not (shutil.which("chromedriver") or os.path.exists("/usr/bin/chromedriver")):
        print("skipped: chromium or chromium-driver is not installed")
        return SKIP

    f = Failures()
    work = tempfile.mkdtemp(prefix="report-test-")
    try:
        pred = os.path.join(work, "test.pred")
        with open(pred, "wb") as out:
            out.write(run([respred, "-slist", "-pc", "-sdev", "1", "-a", "examples/test.act.gz",
                           "examples/nets_seq.lst"], cwd=top))
        figures = dict(l.split("\t") for l in run([prep, "eval", "--tsv", pred]).decode().splitlines())
        q3 = figures["Q3"]
        report = os.path.join(work, "report.html")
        run([prep, "report", "test.pred", "-o", "report.html"], cwd=work)
        pictures = os.path.join(work, "svg")
        run([prep, "plot", pred, "-o", pictures])
        svgs = sorted(os.listdir(pictures))
        f.check(len(svgs) == 112, "112 pictures, not %d" % len(svgs))
        if shutil.which("xmllint"):
            lint = subprocess.run(["xmllint", "--noout"] + [os.path.join(pictures, s) for s in svgs])
            f.check(lint.returncode == 0, "xmllint passes every picture")
        if shutil.which("rsvg-convert"):
            png = run(["rsvg-convert", os.path.join(pictures, "1adz_A.svg")])
            f.check(not png_is_blank(png), "rsvg-convert draws 1adz_A.svg")

        driver = open_browser(webdriver, Options, Service)
        try:
            ms = load(driver, WebDriverWait, report)
            f.check(0 < ms < 2000, "the page measures its load time (%.1f ms)" % ms)
            f.check(driver.find_element(By.ID, "q-value").text == q3, "the summary shows eval's Q3 " + q3)
            f.check(driver.find_element(By.ID, "sov-value").text == figures["SOV"],
                    "the summary shows eval's SOV " + figures["SOV"])
            f.check(driver.find_element(By.ID, "sov-mean").text == figures["SOV_mean"],
                    "the summary shows eval's mean SOV " + figures["SOV_mean"])
            f.check(driver.find_element(By.ID, "chain-total").text == "112", "the summary counts 112 chains")
            summary_and_accuracy(f, driver, By, figures)
            table = driver.find_element(By.ID, "table")
            f.check(table.get_attribute("data-count") == "112", "the table holds 112 chains")
            f.check(driver.find_element(By.ID, "count").text == "112 of 112 chains", "the count line")
            first_rows = rendered_names(driver)
            f.check(0 < len(first_rows) < 112, "only the rows in view are drawn (%d)" % len(first_rows))

            # Scrolled to the end, the last chain's row is there.
            total = driver.execute_script("return window.respredReport.chains")
            driver.execute_script("const v = document.getElementById('viewport'); v.scrollTop = v.scrollHeight;")
            last_name = driver.execute_script("return JSON.parse(document.getElementById('index').textContent)"
                                              ".chains[arguments[0] - 1][0]", total)
            WebDriverWait(driver, 5).until(lambda d: last_name in rendered_names(d))

            # Sorting by length, longest first, then shortest first.
            lengths = driver.execute_script(
                "return JSON.parse(document.getElementById('index').textContent).chains.map(c => c[2])")
            header = driver.find_element(By.CSS_SELECTOR, "#head button[data-column='1']")
            header.click()
            top_length = driver.execute_script("return document.querySelector('#rows .row').children[1].textContent")
            f.check(int(top_length) == max(lengths), "sorted by length, the longest first")
            header.click()
            top_length = driver.execute_script("return document.querySelector('#rows .row').children[1].textContent")
            f.check(int(top_length) == min(lengths), "a second click, the shortest first")

            # The search box leaves one chain; opening it draws its picture.
            name = "1adz_A"
            type_search(driver, By, name)
            f.check(rendered_names(driver) == [name], "the search leaves %s alone: %s" % (name, rendered_names(driver)[:5]))
            f.check(table.get_attribute("data-count") == "1", "the count follows the search")
            driver.find_element(By.CSS_SELECTOR, "#rows .row").click()
            positions = driver.execute_script("return document.querySelectorAll('#picture svg g.pred text').length")
            f.check(positions == 71, "the picture of %s has 71 positions, not %s" % (name, positions))
            seq_rows = driver.find_element(By.ID, "sequence").text.splitlines()
            f.check(seq_rows[0].split() == ["1", "DYKDDDDKLK", "PDFCFLEEDP", "GICRGYITRY", "FYNNQTKQCE",
                                              "RFKYGGCLGN", "MNNFETLEEC"], "the sequence in blocks of ten")
            f.check(seq_rows[1].startswith("  pred CCCCCCCCCC "), "the predicted classes beneath")
            # The chain's row shows its SOV as eval does.
            heads = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "#head button")]
            cells = driver.execute_script(
                "return Array.from(document.querySelector('#rows .row').children).map(c => c.textContent)")
            f.check("SOV" in heads and cells[heads.index("SOV")] == figures["chain.%s.sov" % name],
                    "the row of %s shows eval's SOV %s: %s" % (name, figures.get("chain.%s.sov" % name), cells))
            # The page draws what plot writes, byte for byte, for every chain.
            differ = driver.execute_script(
                "const out = []; for (let i = 0; i < window.respredReport.chains; i++) out.push(window.respredReport.chainSvg(i));"
                "return out;")
            names = driver.execute_script(
                "return JSON.parse(document.getElementById('index').textContent).chains.map(c => c[0] + (c[1] > 1 ? '~' + c[1] : ''))")
            same = sum(1 for n, svg in zip(names, differ)
                       if open(os.path.join(pictures, n + ".svg"), encoding="utf-8").read() == svg)
            f.check(same == 112, "the page draws every chain as plot does (%d of 112 equal)" % same)

            type_search(driver, By, "")
            f.check(table.get_attribute("data-count") == "112", "an empty search shows every chain again")
            if screenshot:
                type_search(driver, By, name)
                driver.find_element(By.CSS_SELECTOR, "#rows .row").click()
                type_search(driver, By, "")
                driver.execute_script("document.getElementById('accuracy').scrollIntoView()")
                driver.save_screenshot(screenshot)
            shot = driver.get_screenshot_as_png()
            f.check(not png_is_blank(shot), "the screenshot is not blank")
            errors = console_errors(driver)
            f.check(not errors, "no console error: %s" % errors)

            # Chain names made of markup stay text and run nothing.
            hostile = ["<script>window.pwned=1</script>", "\"><img/src=x/onerror=window.pwned=2>",
                       "</script><script>window.pwned=3</script>", "'><svg/onload=window.pwned=4>", "a&amp;b"]
            text = "# Command line: respred %s\n# Output alphabet HEC\n" % hostile[0]
            for name in hostile:
                text += "H A %s 1 0.8 0.1 0.1 H\nE < %s 2 0.1 0.8 0.1 C\n" % (name, name)
            hostile_pred = os.path.join(work, "hostile.pred")
            with open(hostile_pred, "w") as out:
                out.write(text)
            hostile_report = os.path.join(work, "hostile.html")
            run([prep, "report", hostile_pred, "-o", hostile_report])
            hostile_svgs = os.path.join(work, "hostile-svg")
            run([prep, "plot", hostile_pred, "-o", hostile_svgs])
            files = sorted(os.listdir(hostile_svgs))
            f.check(len(files) == len(hostile) and all("/" not in n and n.endswith(".svg") for n in files),
                    "one picture per hostile name: %s" % files)
            if shutil.which("xmllint"):
                lint = subprocess.run(["xmllint", "--noout"] + [os.path.join(hostile_svgs, n) for n in files])
                f.check(lint.returncode == 0, "the hostile names' pictures are well-formed")
            load(driver, WebDriverWait, hostile_report)
            f.check(driver.execute_script("return typeof window.pwned") == "undefined", "no hostile name ran")
            f.check(driver.execute_script("return document.querySelectorAll('img').length") == 0, "no <img> appeared")
            f.check(driver.execute_script("return document.scripts.length") == 3, "only the page's three scripts")
            f.check(sorted(rendered_names(driver)) == sorted(hostile), "the names shown as text: %s" % rendered_names(driver))
            f.check(driver.execute_script("return document.getElementById('header-lines').textContent") ==
                    "# Command line: respred %s\n" % hostile[0], "the predictor's line shown as text")
            for i in range(len(hostile)):
                driver.execute_script("window.respredReport.open(arguments[0])", i)
                got = driver.execute_script("return document.querySelector('#picture svg text.title').textContent")
                f.check(got == hostile[i] + ": 2 residues", "the picture's title is the name as text: %r" % got)
                f.check(driver.find_element(By.ID, "detail-title").text == hostile[i], "the heading is the name")
            f.check(driver.execute_script("return typeof window.pwned") == "undefined", "opening them ran nothing")
            f.check(driver.execute_script("return document.querySelectorAll('img, foreignObject').length") == 0,
                    "no element from a name")
            errors = console_errors(driver)
            f.check(not errors, "no console error on the hostile page: %s" % errors)

            unlabelled_page(f, driver, By, WebDriverWait, prep, work)
            golden_pictures(f, driver, WebDriverWait, prep, top, work)
            hostile_table(f, driver, By, WebDriverWait, respred, prep, top, work)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d checks, %d failed" % (f.checks, f.count))
    return 1 if f.count else 0


if __name__ == "__main__":
    sys.exit(main())
