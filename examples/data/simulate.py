#!/usr/bin/env python3
"""Simulates the example data sets of docs/examples.md from fixed seeds.

Run from this directory: python3 simulate.py. Uses only Python's standard
library (random.Random with the seed given below, so the files come out the same
on every run)."""
import math
import random


def logistic(x):
    return 1.0 / (1.0 + math.exp(-x))


def write(name, header, rows):
    with open(name, "w", newline="") as out:
        out.write(",".join(header) + "\n")
        for row in rows:
            out.write(",".join(str(v) for v in row) + "\n")


def mathtest():
    """12 multiple-choice items, 1000 examinees, three-parameter logistic model."""
    rng = random.Random(2101)
    slopes = [0.8, 1.0, 1.2, 1.4, 0.9, 1.1, 1.3, 1.5, 1.0, 1.2, 0.9, 1.6]
    difficulties = [-1.5, -1.0, -0.6, -0.3, 0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.3, 1.6]
    guessing = [0.2, 0.15, 0.25, 0.2, 0.2, 0.15, 0.25, 0.2, 0.2, 0.15, 0.25, 0.2]
    rows = []
    for person in range(1000):
        theta = rng.gauss(0.0, 1.0)
        answers = []
        for a, b, c in zip(slopes, difficulties, guessing):
            p = c + (1.0 - c) * logistic(a * (theta - b))
            answers.append(1 if rng.random() < p else 0)
        rows.append([person + 1] + answers)
    write("mathtest.csv", ["id"] + ["m%d" % (j + 1) for j in range(12)], rows)


def survey():
    """Six five-point agreement items coded 1-5, 500 respondents, graded model."""
    rng = random.Random(2102)
    slopes = [1.8, 1.4, 2.2, 1.1, 1.6, 2.0]
    boundaries = [[-2.0, -0.9, 0.2, 1.4], [-1.6, -0.5, 0.6, 1.8], [-2.2, -1.1, 0.0, 1.1],
                  [-1.2, -0.2, 0.9, 2.1], [-1.9, -0.7, 0.4, 1.6], [-2.4, -1.3, -0.2, 0.9]]
    rows = []
    for person in range(500):
        theta = rng.gauss(0.0, 1.0)
        answers = []
        for a, bounds in zip(slopes, boundaries):
            u = rng.random()
            answers.append(1 + sum(1 for b in bounds if u < logistic(a * (theta - b))))
        rows.append([person + 1] + answers)
    write("survey.csv", ["id"] + ["s%d" % (j + 1) for j in range(6)], rows)


def two_groups():
    """Ten items taken by the cohort of 2019 (600 examinees, trait N(0, 1)) and the
    cohort of 2023 (600, trait N(0.5, 1.2^2)), the same two-parameter items in both."""
    rng = random.Random(2103)
    slopes = [1.0, 1.3, 0.8, 1.5, 1.1, 0.9, 1.4, 1.2, 1.0, 1.6]
    difficulties = [-1.2, -0.8, -0.5, -0.2, 0.0, 0.3, 0.5, 0.8, 1.1, 1.4]
    rows = []
    for group, mean, sd in ((2019, 0.0, 1.0), (2023, 0.5, 1.2)):
        for person in range(600):
            theta = rng.gauss(mean, sd)
            answers = [1 if rng.random() < logistic(a * (theta - b)) else 0 for a, b in zip(slopes, difficulties)]
            rows.append([group] + answers)
    write("two_groups.csv", ["cohort"] + ["t%d" % (j + 1) for j in range(10)], rows)


def attitudes():
    """Eight binary items on two correlated traits (correlation 0.4), 1000 persons:
    a1-a4 measure the first, a5-a8 the second."""
    rng = random.Random(2104)
    loadings = [(1.6, 0.0), (1.3, 0.0), (1.8, 0.0), (1.1, 0.2), (0.0, 1.5), (0.2, 1.2), (0.0, 1.7), (0.0, 1.0)]
    intercepts = [0.5, -0.3, 0.0, 0.8, -0.4, 0.3, 0.6, -0.7]
    rows = []
    for person in range(1000):
        z1, z2 = rng.gauss(0.0, 1.0), rng.gauss(0.0, 1.0)
        theta = (z1, 0.4 * z1 + math.sqrt(1.0 - 0.16) * z2)
        answers = []
        for (l1, l2), d in zip(loadings, intercepts):
            answers.append(1 if rng.random() < logistic(l1 * theta[0] + l2 * theta[1] + d) else 0)
        rows.append(answers)
    write("attitudes.csv", ["a%d" % (j + 1) for j in range(8)], rows)


if __name__ == "__main__":
    mathtest()
    survey()
    two_groups()
    attitudes()
