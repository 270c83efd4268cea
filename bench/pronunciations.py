#!/usr/bin/env python3
"""How close the pronunciations made for the user's words come to the CMU dictionary's: words
of Debian's American word list that the dictionary also has, pronounced by build/bin/pronounce
(flite's lexicon, else its letter-to-sound rules, mapped to the model's phones), compared phone by
phone with the dictionary's first pronunciation, stress left out. flite's lexicon is a
compressed CMU dictionary, so this mostly checks the mapping; the letter-to-sound rules are
judged by decoding names in bench/user_words.py.

    bench/pronunciations.py [--words 3000] [--seed 1]

Prints how many come out identical, the phone error rate, and the most common differences.
"""

import argparse
import collections
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import BIN  # noqa: E402

DICTIONARY = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"
WORD_LIST = "/usr/share/dict/american-english"


def alignment(reference, made):
    """Edit distance and the (reference, made) pairs that differ, "-" for nothing."""
    rows, cols = len(reference), len(made)
    cost = [[0] * (cols + 1) for _ in range(rows + 1)]
    for i in range(rows + 1):
        cost[i][0] = i
    for j in range(cols + 1):
        cost[0][j] = j
    for i in range(1, rows + 1):
        for j in range(1, cols + 1):
            cost[i][j] = min(cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (reference[i - 1] != made[j - 1]))
    i, j, pairs = rows, cols, []
    while i > 0 or j > 0:
        if i > 0 and j > 0 and cost[i][j] == cost[i - 1][j - 1] + (reference[i - 1] != made[j - 1]):
            if reference[i - 1] != made[j - 1]:
                pairs.append((reference[i - 1], made[j - 1]))
            i, j = i - 1, j - 1
        elif i > 0 and cost[i][j] == cost[i - 1][j] + 1:
            pairs.append((reference[i - 1], "-"))
            i -= 1
        else:
            pairs.append(("-", made[j - 1]))
            j -= 1
    return cost[rows][cols], pairs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--words", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    dictionary = {}
    with open(DICTIONARY) as source:
        for line in source:
            word, *phones = line.split()
            if "(" not in word:
                dictionary[word] = phones
    with open(WORD_LIST) as source:
        words = [w.strip() for w in source
                 if w.strip().isalpha() and w.strip().islower() and w.strip() in dictionary]
    sample = random.Random(options.seed).sample(words, options.words)
    output = subprocess.run([os.path.join(BIN, "pronounce")], input="\n".join(sample) + "\n",
                            capture_output=True, text=True, check=True).stdout
    phones = errors = identical = unsaid = 0
    differences = collections.Counter()
    for line in output.splitlines():
        word, made = line.split("\t")
        if made == "-":
            unsaid += 1
            continue
        distance, pairs = alignment(dictionary[word], made.split())
        phones += len(dictionary[word])
        errors += distance
        identical += distance == 0
        differences.update(pairs)
    print(f"{len(sample)} words: {identical} identical ({100 * identical / len(sample):.1f} %), "
          f"{unsaid} with no pronunciation, phone errors {100 * errors / phones:.1f} %")
    print("most common differences (dictionary, made): " + ", ".join(
        f"{a}/{b} {n}" for (a, b), n in differences.most_common(10)))


if __name__ == "__main__":
    main()
