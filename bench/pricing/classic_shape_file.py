"""Writes a generated routing instance of one of the six classic shapes (the generator of the
classic-shape tests, tests/python/classic_shapes.py, seeded as those tests seed it) in the
classic text layout that the cut pricing benchmark reads: the vehicle count and capacity, then
one line per site "number x y demand ready due service", the depot first.

    python3 bench/pricing/classic_shape_file.py R2 100 1 /tmp/R2_100_1.txt
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "python"))
from classic_shapes import SHAPES, random_sites  # noqa: E402


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in SHAPES:
        raise SystemExit(f"usage: {sys.argv[0]} SHAPE({'|'.join(SHAPES)}) CUSTOMERS SEED FILE")
    shape, customers, seed, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    capacity, sites = random_sites(np.random.default_rng([seed, customers, SHAPES.index(shape)]), shape, customers)
    with open(path, "w") as f:
        f.write(f"{shape}_{customers}_{seed}\n\nVEHICLE\nNUMBER CAPACITY\n{customers} {capacity}\n\n")
        f.write("CUSTOMER\nCUST NO. XCOORD. YCOORD. DEMAND READY TIME DUE DATE SERVICE TIME\n\n")
        for number, (x, y, demand, ready, due, service) in enumerate(sites):
            f.write(f"{number} {x} {y} {demand} {ready} {due} {service}\n")


if __name__ == "__main__":
    main()
