# The chart database installers: a folder of S-58 test cells is registered
# with the registration program (and its cache built through the chart
# engine), then installed once more by the wizard as a copy on the hard disk,
# and the copy opened by its name through the chart engine for a safety check.
echo "== Chart database installers"
S58="$(test_data s57-iho-s58)"
rm -rf "$OUT/install"
mkdir -p "$OUT/install/charts/S58DEMO" "$OUT/install/disk/S58COPY" "$OUT/install/data"
for cell in AA400002 AA400003 AA500003; do
    cp "$S58/$cell/ENC_ROOT/$cell.000" "$OUT/install/charts/S58DEMO/"
done
"$HOST" stowage --name S58DEMO --folder "$OUT/install/charts/S58DEMO/" --cache | tee "$OUT/install/stowage.txt"
grep -q '^message: Database registered$' "$OUT/install/stowage.txt"
# A name that would leave its key is refused, and the run fails.
echo "-- a database named ..\\Topics, which would leave its key (refused)"
if "$HOST" stowage --name '..\Topics' --folder "$OUT/install/charts/S58DEMO" >"$OUT/install/stowage-bad.txt"; then
    echo "stowage accepted a name with a separator" >&2; false
fi
cat "$OUT/install/stowage-bad.txt"
"$HOST" wizard --install "$OUT/install/charts/S58DEMO" --copy "$OUT/install/disk/S58COPY" \
    --keypath "$OUT/install/data" --out "$OUT/install" | tee "$OUT/install/wizard.txt"
ls "$OUT/install/disk/S58COPY"
ZONE="-32.34,60.94;-32.34,60.96;-32.36,60.96;-32.36,60.94"
"$HOST" dangers --enc S58COPY --position -32.35,60.95 --zone "$ZONE" | tee "$OUT/install/dangers-copy.txt"
grep -q '^dangers: [1-9]' "$OUT/install/dangers-copy.txt"
"$HOST" wizard --uninstall S58COPY --out "$OUT/install/uninstall" | tee "$OUT/install/wizard-uninstall.txt"
