#!/bin/sh
# Starts a Windows program of the build under wine. Now and then wine fails to
# start a program at all (status 1, nothing printed); listing a test
# program's tests changes nothing, and a test program's run of its tests
# always prints (its filter first), so those calls alone are tried again.
case " $* " in
*" --gtest_list_tests "* | *" --gtest_filter="*)
    status=1
    for try in 1 2 3; do
        out=$(wine "$@")
        status=$?
        if [ "$status" -eq 0 ] || [ -n "$out" ]; then
            printf '%s\n' "$out"
            exit "$status"
        fi
        echo "wine-run.sh: wine gave status $status and printed nothing (try $try of 3)" >&2
        sleep 1
    done
    exit "$status"
    ;;
esac
exec wine "$@"
