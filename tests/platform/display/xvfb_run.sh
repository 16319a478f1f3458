#!/bin/sh
# Runs a test program on a virtual X display of its own, as the window tests need; listing the
# program's tests needs no display.
case " $* " in
  *" --gtest_list_tests "*) exec "$@" ;;
esac
exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
