#!/usr/bin/env python3
"""Builds the English task model that the helper installs beside Debian's general one:

  task-language-model.lm.bin  a trigram model of the task corpus, estimated by IRSTLM's tlm
                              and converted to the decoder's binary form by sphinx_lm_convert
  dictionary.dict             the pronunciations of the words the two models can say: Debian's
                              entries for them, then our supplementary ones

  build_model.py --corpus FILE --supplementary FILE --dictionary FILE --general-model FILE
                 --lm-words PROGRAM --tlm PROGRAM --convert PROGRAM --output FOLDER
                 [--text FILE]
  build_model.py --check-dictionary FILE [--dictionary FILE]

It stops, naming the file and line, when the supplementary dictionary has a malformed line, or
when a word of the corpus has no pronunciation in either dictionary.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The phones of Debian's US English acoustic model: ARPAbet without stress marks.
PHONES = set("""AA AE AH AO AW AY B CH D DH EH ER EY F G HH IH IY JH K L M N NG OW OY P R S SH
T TH UH UW V W Y Z ZH""".split())
# A word as the dictionaries spell it, with "(2)" and so on for its further pronunciations.
ENTRY = re.compile(r"^([a-z][a-z'.\-]*)(\(([2-9])\))?$")


class BuildError(Exception):
    pass


def base_word(entry):
    return entry.split("(", 1)[0]


def read_dictionary(path, strict):
    """The entries of a dictionary as (entry, phones) in file order. Strictly checked, every line
    must be a lower-case word, a pronunciation number only after the word's first entry, and
    known phones; Debian's own dictionary is only split."""
    entries = []
    seen = set()
    with open(path, encoding="utf-8") as listed:
        for number, line in enumerate(listed, 1):
            fields = line.split()
            if not strict:
                if fields:
                    entries.append((fields[0], fields[1:]))
                continue
            where = f"{path}:{number}"
            if not fields:
                raise BuildError(f"{where}: empty line")
            if line.rstrip("\n") != line.strip():
                raise BuildError(f"{where}: spaces around the entry")
            match = ENTRY.match(fields[0])
            if not match:
                raise BuildError(f"{where}: '{fields[0]}' is not a lower-case word")
            if len(fields) < 2:
                raise BuildError(f"{where}: '{fields[0]}' has no phones")
            unknown = [phone for phone in fields[1:] if phone not in PHONES]
            if unknown:
                raise BuildError(f"{where}: unknown phones {' '.join(unknown)}")
            if fields[0] in seen:
                raise BuildError(f"{where}: '{fields[0]}' twice")
            if match.group(2) and match.group(1) not in seen:
                raise BuildError(f"{where}: '{fields[0]}' before the word's first entry")
            seen.add(fields[0])
            entries.append((fields[0], fields[1:]))
    return entries


def check_supplementary(supplementary, general):
    """The supplementary entries, which must be well formed and must not repeat a word of the
    general dictionary: the general dictionary's pronunciations are kept as they are."""
    entries = read_dictionary(supplementary, strict=True)
    general_words = {base_word(entry) for entry, _ in general}
    again = sorted({base_word(e) for e, _ in entries} & general_words)
    if again:
        raise BuildError(f"{supplementary}: already in the general dictionary: {' '.join(again)}")
    return entries


# Abbreviations that Debian's dictionary says as the words they stand for ("dr" as "drive" and
# "doctor", "st" as "street" and "saint"). A person dictating a task says the word and expects
# it typed; offered both, the recognizer writes "Dr my mom to the airport". So the search is
# given the words alone.
ABBREVIATIONS = {"dr", "dr.", "st", "st.", "ave", "blvd", "mt"}


def corpus_words(corpus):
    words = set()
    with open(corpus, encoding="utf-8") as lines:
        for line in lines:
            words.update(line.split())
    return words


def even_unigrams(text):
    """The model with every word as likely as any other on its own: "<s>" keeps its entry, and
    each word's back-off weight and longer n-grams stay as they were. The model then speaks
    through its word sequences, which are what tasks sound like; mixed with the general model,
    its own word frequencies would pull the words frequent in tasks ("by", "call") into any
    speech, since it falls back on them wherever its phrases do not fit."""
    head, rest = text.split("\\1-grams:\n", 1)
    unigrams, tail = rest.split("\n\n", 1)
    entries = [line.split("\t") for line in unigrams.split("\n") if line.strip()]
    even = f"{math.log10(1.0 / sum(1 for e in entries if e[1] != '<s>')):.6f}"
    lines = ["\t".join(e if e[1] == "<s>" else [even] + e[1:]) for e in entries]
    return head + "\\1-grams:\n" + "\n".join(lines) + "\n\n" + tail


def estimate(corpus, tlm, convert, output, folder, text_copy):
    """The corpus's trigram model: modified shift-beta smoothing (IRSTLM's form of modified
    Kneser-Ney), every n-gram kept, since the corpus is small; written as a back-off ARPA model
    without "<unk>", whose share would otherwise lift every word the corpus lacks, and with even
    unigrams."""
    marked = os.path.join(folder, "corpus.se")
    with open(corpus, encoding="utf-8") as lines, open(marked, "w", encoding="utf-8") as out:
        for line in lines:
            if line.strip():
                out.write(f"<s> {line.strip()} </s>\n")
    arpa = os.path.join(folder, "task.arpa")
    subprocess.run([tlm, f"-tr={marked}", "-n=3", "-lm=msb", "-ps=no", "-bo=yes", f"-o={arpa}"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleaned = os.path.join(folder, "task.lm")
    with open(arpa, encoding="utf-8") as model, open(cleaned, "w", encoding="utf-8") as out:
        text = model.read()
        unknown = re.compile(r"^\S+\t<unk>(\t\S+)?\n", re.MULTILINE)
        dropped = len(unknown.findall(text))
        text = unknown.sub("", text)
        if dropped:
            text = re.sub(r"^ngram\s+1=\s*(\d+)$",
                          lambda m: f"ngram 1={int(m.group(1)) - dropped}", text,
                          count=1, flags=re.MULTILINE)
        out.write(even_unigrams(text))
    subprocess.run([convert, "-i", cleaned, "-ifmt", "arpa", "-o", output, "-ofmt", "bin"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if text_copy:
        shutil.copyfile(cleaned, text_copy)


def build(args):
    general = read_dictionary(args.dictionary, strict=False)
    supplementary = check_supplementary(args.supplementary, general)
    known = {base_word(e) for e, _ in general} | {base_word(e) for e, _ in supplementary}
    task_words = corpus_words(args.corpus)
    missing = sorted(task_words - known)
    if missing:
        raise BuildError(f"{args.corpus}: no pronunciation for: {' '.join(missing)}")
    listed = subprocess.run([args.lm_words, args.general_model], check=True,
                            capture_output=True, text=True).stdout
    sayable = set(listed.split()) | task_words
    os.makedirs(args.output, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        estimate(args.corpus, args.tlm, args.convert,
                 os.path.join(args.output, "task-language-model.lm.bin"), folder, args.text)
    kept = [(e, p) for e, p in general
            if base_word(e) in sayable and base_word(e) not in ABBREVIATIONS] + supplementary
    with open(os.path.join(args.output, "dictionary.dict"), "w", encoding="utf-8") as out:
        out.writelines(f"{entry} {' '.join(phones)}\n" for entry, phones in kept)
    print(f"task model: {len(task_words)} words; dictionary: {len(kept)} of "
          f"{len(general) + len(supplementary)} entries")


def main():
    parser = argparse.ArgumentParser()
    for name in ("corpus", "supplementary", "dictionary", "general-model", "lm-words", "tlm",
                 "convert", "output", "text", "check-dictionary"):
        parser.add_argument(f"--{name}")
    args = parser.parse_args()
    try:
        if args.check_dictionary:
            general = read_dictionary(args.dictionary, False) if args.dictionary else []
            check_supplementary(args.check_dictionary, general)
        else:
            build(args)
    except BuildError as error:
        print(f"build_model.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
