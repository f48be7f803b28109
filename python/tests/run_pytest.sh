#!/usr/bin/env bash
# Runs the Python package's tests on the package built in PYDIR, from the
# source folder SRC, with PYTHON (Debian's /usr/bin/python3, which sees
# Debian's numpy and pytest). Exits 77 (skipped) when PYTHON, numpy, pytest
# or the built module is missing.
# Usage: run_pytest.sh PYTHON PYDIR SRC RESPRED RESPRED_PREP [PYTEST ARG]...
py=$1 pydir=$2 src=$3
export RESPRED=$4 RESPRED_PREP=$5
shift 5
if [ ! -x "$py" ]; then
  echo "SKIPPED: $py is not installed"
  exit 77
fi
if ! "$py" -c 'import numpy, pytest' 2>/dev/null; then
  echo "SKIPPED: $py sees no numpy or no pytest (Debian: python3-numpy, python3-pytest)"
  exit 77
fi
if ! compgen -G "$pydir/respred/_respred*.so" >/dev/null; then
  echo "SKIPPED: the module respred._respred was not built (pybind11 or Python's headers missing)"
  exit 77
fi
cd "$src" || exit 1
PYTHONPATH=$pydir PYTHONDONTWRITEBYTECODE=1 "$py" -m pytest -q -p no:cacheprovider "$src/python/tests" "$@"
status=$?
if [ "$status" -eq 5 ]; then
  echo "pytest collected no tests from $src/python/tests" >&2
  exit 1
fi
exit "$status"
