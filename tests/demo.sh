#!/bin/sh
echo "The demo is not ready yet."
