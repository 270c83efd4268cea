"""A task line as a person types it, and the same line as they say it.

The corpus is kept as typed ("Pay Aunt Maria $40 by 3:30 PM on June 21st"). The language model
needs what the recognizer hears ("pay aunt maria forty dollars by three thirty pm on june twenty
first"), and the truecaser needs the typed words. `spoken` turns the one into the other, and
`typed_errors` says why a line is not written as typed.
"""

import re

ONES = ("zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen eighteen nineteen").split()
TENS = "_ _ twenty thirty forty fifty sixty seventy eighty ninety".split()
ORDINAL_ONES = ("_ first second third fourth fifth sixth seventh eighth ninth tenth eleventh "
                "twelfth thirteenth fourteenth fifteenth sixteenth seventeenth eighteenth "
                "nineteenth").split()
ORDINAL_TENS = "_ _ twentieth thirtieth".split()
MARKS = {",": "comma", ".": "period", "?": "question mark", "!": "exclamation point",
         ":": "colon"}
# Number words a person types as digits; "one" alone is a word ("the blue one").
SPELLED = set(ONES[2:]) | set(TENS[2:]) | {"hundred", "thousand", "zero"}


def cardinal(number):
    if number < 20:
        return ONES[number]
    if number < 100:
        tens, ones = divmod(number, 10)
        return TENS[tens] + ("" if ones == 0 else " " + ONES[ones])
    if number < 1000:
        hundreds, rest = divmod(number, 100)
        head = "a hundred" if hundreds == 1 else ONES[hundreds] + " hundred"
        return head + ("" if rest == 0 else " " + cardinal(rest))
    if number % 100 == 0 and number < 10000 and number % 1000 != 0:
        return cardinal(number // 100) + " hundred"  # 1,500: "fifteen hundred"
    thousands, rest = divmod(number, 1000)
    head = "a thousand" if thousands == 1 else cardinal(thousands) + " thousand"
    return head + ("" if rest == 0 else " " + cardinal(rest))


def ordinal(number):
    if number < 20:
        return ORDINAL_ONES[number]
    tens, ones = divmod(number, 10)
    if ones == 0:
        return ORDINAL_TENS[tens]
    return TENS[tens] + " " + ORDINAL_ONES[ones]


def pairs(digits):
    """A year or a form said in pairs: 2027 "twenty twenty seven", 1099 "ten ninety nine"."""
    high, low = int(digits[:2]), int(digits[2:])
    if low == 0:
        return cardinal(high) + " hundred"
    return cardinal(high) + " " + (("oh " + ONES[low]) if low < 10 else cardinal(low))


def clock(hours, minutes):
    if minutes == 0:
        return cardinal(hours)
    return cardinal(hours) + " " + (("oh " + ONES[minutes]) if minutes < 10 else cardinal(minutes))


def number_words(digits):
    if len(digits) == 4 and (digits.startswith("19") or digits.startswith("20")
                             or digits == "1099"):
        return pairs(digits)
    if len(digits) >= 4 and "," not in digits:
        return " ".join(ONES[int(d)] for d in digits)  # an order or phone number, digit by digit
    return cardinal(int(digits.replace(",", "")))


def letters(word, dictionary):
    """An acronym as said: a word when the dictionary says it as one ("API"), else its letters."""
    lower = word.lower()
    if lower in dictionary:
        return lower
    return " ".join(lower)


def token_words(token, dictionary):
    """The spoken words of one whitespace-separated token, without its marks."""
    match = re.fullmatch(r"\$([\d,]+)", token)
    if match:
        return number_words(match.group(1)) + " dollars"
    match = re.fullmatch(r"(\d{1,2}):(\d\d)", token)
    if match:
        return clock(int(match.group(1)), int(match.group(2)))
    match = re.fullmatch(r"(\d+)(st|nd|rd|th)", token)
    if match:
        return ordinal(int(match.group(1)))
    if re.fullmatch(r"\d+(x\d+)+", token):
        return " by ".join(cardinal(int(n)) for n in token.split("x"))
    if re.fullmatch(r"[\d,]+", token):
        return number_words(token)
    match = re.fullmatch(r"([QH])(\d)", token)
    if match:
        return match.group(1).lower() + " " + ONES[int(match.group(2))]
    match = re.fullmatch(r"W-(\d)", token)
    if match:
        return "w " + ONES[int(match.group(1))]
    if token in ("AA", "AAA"):
        return ("double" if len(token) == 2 else "triple") + " a"
    if token in ("AM", "PM"):
        return token.lower()
    if len(token) > 1 and token.isupper() and token.isalpha():
        return letters(token, dictionary)
    return token.replace("-", " ").lower()


def split_marks(token):
    """A token and the marks that end it: "Sarah," is ("Sarah", ["comma"])."""
    said = []
    while token and token[-1] in MARKS:
        said.insert(0, MARKS[token[-1]])
        token = token[:-1]
    return token, said


def spoken(line, dictionary):
    """The words a person says for a typed line, lower-cased, with its marks as words."""
    words = []
    for token in line.split():
        token, marks = split_marks(token)
        if token:
            words.append(token_words(token, dictionary))
        words.extend(marks)
    return " ".join(words)


def typed_errors(line):
    """Why a line of the corpus is not written as a person types it, or an empty list."""
    errors = []
    first = line.split()[0] if line.split() else ""
    # "iCloud" may start a line as it is; "call" may not.
    if first[:1].islower() and first.islower():
        errors.append("starts in lower case")
    for token in line.split():
        word = token.strip(",.?!:").lower()
        if word in SPELLED:
            errors.append(f"'{word}' spelled out where a person types digits")
    return errors
