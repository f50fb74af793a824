#!/usr/bin/python3
"""Writes a large synthetic GeoJSON map for timing the tool on many shapes.

Each feature is a Polygon of 8 to 60 points: a star-shaped ring around a
random centre (longitude in [-170, 170], latitude in [-80, 80]) whose radius
varies between 0.6 and 1 times a base radius of 0.05 to 0.5 degrees, so the
ring is simple. Features carry the property "name": "f<i>". The same seed
gives the same file byte for byte.

    /usr/bin/python3 bench/make_map.py /tmp/map/map.geojson [--features 14000] [--seed 1]
"""

import argparse
import json
import math
import os
import random


def feature(index, rng):
    points = rng.randint(8, 60)
    cx, cy = rng.uniform(-170, 170), rng.uniform(-80, 80)
    radius = rng.uniform(0.05, 0.5)
    ring = []
    for k in range(points):
        angle = 2 * math.pi * k / points
        r = radius * rng.uniform(0.6, 1.0)
        ring.append([round(cx + r * math.cos(angle), 6), round(cy + r * math.sin(angle), 6)])
    ring.append(ring[0])
    return {"type": "Feature", "properties": {"name": f"f{index}"},
            "geometry": {"type": "Polygon", "coordinates": [ring]}}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--features", type=int, default=14000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    collection = {"type": "FeatureCollection",
                  "features": [feature(i, rng) for i in range(args.features)]}
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w") as out:
        json.dump(collection, out, separators=(",", ":"))
        out.write("\n")


if __name__ == "__main__":
    main()
