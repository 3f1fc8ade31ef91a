#!/bin/sh
# The test's default handler for web, mail and phone addresses: records what it was asked to open, and the
# environment it was started with (a file per start, beside the record, whole once it has its name).
printf '%s\n' "$@" >>"$CORVANTA_E2E_OPENED"
env >"$CORVANTA_E2E_OPENED.env-$$.part" && mv "$CORVANTA_E2E_OPENED.env-$$.part" "$CORVANTA_E2E_OPENED.env-$$"
