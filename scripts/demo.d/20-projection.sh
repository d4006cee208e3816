# Mercator projection on WGS 84 (Graticule, registered by 05-register):
# a few positions to map dots and back through the projection object made by
# its ProgID, the rhumb line and great circle from New York to Paris as map
# metrics, and the same legs as distances and courses on the ellipsoid.
{
    echo "-- positions to map dots, 1:50,000 around 54N 10E, 1000 x 1000 mm at 5000 dots/m"
    printf '54 10\n54.05 10.1\n53.95 9.9\n' | "$HOST" project --scale 50000 --centre 54,10
    echo "-- and back"
    printf '0 0\n656 557\n-656 -556\n' | "$HOST" project --inverse --scale 50000 --centre 54,10
    echo "-- New York to Paris at 1:20,000,000 around 50N 35W (400 x 300 mm)"
    printf '40.6 -73.8 49.0166 2.55\n' | "$HOST" project --lines --scale 20000000 --centre 50,-35 --size-mm 400,300
    echo "-- the same leg on WGS 84: distance (nm) and initial course (degrees)"
    printf '40.6 -73.8 49.0166 2.55\n' | "$HOST" geodesy inverse
    printf '40.6 -73.8 49.0166 2.55\n' | "$HOST" geodesy rhumb
} | tee "$OUT/projection.txt"
