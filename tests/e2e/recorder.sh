#!/bin/sh
# The test's default handler for web, mail and phone addresses: records what it was asked to open.
printf '%s\n' "$@" >>"$CORVANTA_E2E_OPENED"
