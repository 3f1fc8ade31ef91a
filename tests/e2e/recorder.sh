#!/bin/sh
# The test's default handler for web, mail and phone addresses: records what it was asked to open, and the
# environment it was started with (one file per start, beside the record).
printf '%s\n' "$@" >>"$CORVANTA_E2E_OPENED"
env >"$CORVANTA_E2E_OPENED.env.$$"
