#!/bin/sh
# Runs the window-caption check of app_tests under a private X server.
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v xwininfo >/dev/null 2>&1; then
  echo "SKIP: xvfb-run or xwininfo missing (apt-get install xvfb x11-utils)"
  # Under CI scripts/deps installed them: missing there is a failure, not a skip.
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
exec xvfb-run -a env QT_QPA_PLATFORM=xcb "$1" --gtest_filter='AppTest.Xvfb*'
