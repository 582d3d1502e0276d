#!/bin/sh
# Stands in for the default browser under Wine: records each address it is
# asked to open in the prefix's drive C.
echo "$1" >> "$WINEPREFIX/drive_c/opened-urls.txt"
