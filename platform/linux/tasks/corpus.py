#!/usr/bin/env python3
"""Writes the task corpus: what people put in a to-do app, one phrase a line, in plain spoken
words ("three thirty pm", "comma"). The hand-written phrases in phrases.txt come first, then
phrases made from the templates and word lists below, drawn with a fixed seed so that every
build writes the same corpus.

  corpus.py PHRASES OUTPUT [--count N]
"""

import argparse
import random

NAMES = """alex amy anna ben beth brian carlos chris dan david emily emma eric grace hannah
jack james jason jen jessica john jordan josh kate kevin laura liam linda lisa maria mark matt
megan michael mike nick olivia paul priya rachel ryan sam sarah steve tom tony zoe""".split()
FAMILY = """mom|dad|grandma|grandpa|my sister|my brother|my wife|my husband|the kids|my son|
my daughter|my mom|my dad|the babysitter|the neighbors""".replace("\n", "").split("|")
PEOPLE_AT_WORK = """the team|the client|my manager|the recruiter|the vendor|legal|finance|
the design team|the sales team|support|the contractor|the landlord|the accountant|the lawyer|
the plumber|the electrician|the doctor|the dentist|the vet|the teacher|the coach|
the property manager|the insurance agent|the bank|hr|it|the board""".replace("\n", "").split("|")
WEEKDAYS = "monday tuesday wednesday thursday friday saturday sunday".split()
MONTHS = """january february march april may june july august september october november
december""".split()
ORDINALS = """first second third fourth fifth sixth seventh eighth ninth tenth eleventh
twelfth thirteenth fourteenth fifteenth sixteenth seventeenth eighteenth nineteenth twentieth
twenty first twenty second twenty third twenty fourth twenty fifth twenty sixth twenty seventh
twenty eighth twenty ninth thirtieth thirty first""".replace("twenty ", "twenty_").replace(
    "thirty ", "thirty_").split()
ORDINALS = [o.replace("_", " ") for o in ORDINALS]
HOURS = "one two three four five six seven eight nine ten eleven twelve".split()
MINUTES = ["fifteen", "thirty", "forty five", "o five", "ten", "twenty", "forty"]
WHEN = ["today", "tomorrow", "tonight", "this morning", "this afternoon", "this evening",
        "this week", "next week", "this weekend", "next month", "by the end of the day",
        "by end of week", "before the meeting", "after lunch", "after work", "before noon",
        "first thing tomorrow", "later today", "on the way home", "before the trip",
        "asap", "end of month", "by the end of the month"]
NUMBERS = ["two", "three", "four", "five", "six", "ten", "twelve", "twenty", "fifty",
           "a hundred", "two hundred", "five hundred", "a thousand", "fifteen hundred",
           "twenty five", "thirty", "forty", "sixty", "seventy five", "ninety nine"]

# Verb, then objects it takes, for each kind of task.
TASKS = {
    "call": ["{person}", "{work}", "the pharmacy", "the airline", "the cable company",
             "the pediatrician", "the school office", "the hotel", "the mechanic",
             "the insurance company", "the doctor's office", "customer service"],
    "text": ["{person}", "{work}", "the group chat", "the babysitter"],
    "email": ["{person}", "{work}", "the invoice to {work}", "the report to {work}",
              "the slides to {person}", "the receipts to the accountant"],
    "message": ["{person}", "{work}", "the team on slack"],
    "remind": ["{person} about the {event}", "{work} about the {doc}", "me to call {person}",
               "me to pay the {bill} bill", "me to take my meds", "me to {chore}"],
    "pay": ["the {bill} bill", "rent", "the mortgage", "the credit card", "the parking ticket",
            "the babysitter", "the invoice from {work}", "{person} back"],
    "buy": ["{grocery}", "{grocery} and {grocery}", "a gift for {person}", "{thing}",
            "tickets for the {event}", "a card for {person}"],
    "pick up": ["{grocery}", "the dry cleaning", "the prescription", "the kids",
                "{person} from the airport", "the package", "{thing}", "the cake"],
    "order": ["{thing}", "{grocery} online", "lunch for the team", "new {thing}",
              "flowers for {person}", "the replacement part"],
    "book": ["a table for {number}", "the {place}", "a flight to {city}", "a hotel in {city}",
             "a {appointment}", "the conference room", "a meeting room", "a rental car",
             "the {event}"],
    "schedule": ["a {appointment}", "a meeting with {work}", "a call with {person}",
                 "the {event}", "a one on one with {person}", "the {service}",
                 "a review with {work}", "time to {chore}"],
    "cancel": ["the {appointment}", "the {subscription} subscription", "the meeting with {work}",
               "the order", "the reservation", "the {event}"],
    "renew": ["the {subscription} subscription", "the {doc}", "the {license}",
              "the lease", "the car insurance", "my driver's license", "the passport"],
    "send": ["the {doc} to {work}", "the invoice", "{person} the {doc}", "the report",
             "a thank you note to {person}", "the slides to {work}", "the payment"],
    "review": ["the {doc}", "the pull request", "the {doc} from {person}", "the budget",
               "the pull request from {person}", "the bank statement"],
    "update": ["the {doc}", "the {code}", "the budget", "the team", "{person} on the project",
               "the status page", "the roadmap"],
    "fix": ["the {code}", "the {house}", "the bug in the {code}", "the {house} in the kitchen"],
    "merge": ["the pull request", "the pr", "the feature branch", "the fix for the {code}",
              "the pr from {person}"],
    "deploy": ["the {code}", "the hotfix", "to staging", "to production", "the new build"],
    "write": ["the {doc}", "tests for the {code}", "a note to {person}", "the blog post",
              "the job description", "the agenda"],
    "prepare": ["the {doc}", "slides for the {event}", "the agenda for the {event}",
                "dinner", "for the interview", "the tax documents"],
    "clean": ["the {room}", "the {house}", "the car", "out the garage", "the windows"],
    "return": ["the {thing}", "{name}'s call", "the rental car", "the package"],
    "check": ["the {doc}", "the mail", "the tire pressure", "the {code} logs",
              "on {person}", "the oil", "the balance"],
    "submit": ["the {doc}", "the timesheet", "the expense report", "the application",
               "the claim", "the homework"],
    "finish": ["the {doc}", "the {code}", "the homework", "the laundry", "the report"],
    "plan": ["the {event}", "the trip to {city}", "meals for the week", "the offsite",
             "the sprint"],
    "ask": ["{person} about the {doc}", "{work} about the {bill} bill",
            "{person} to review the {doc}", "{work} for a quote"],
    "follow up with": ["{person}", "{work}", "{person} about the {doc}", "{work} on the quote"],
    "sign up for": ["the {event}", "the class", "the newsletter", "swim lessons",
                    "the {subscription} trial"],
    "get": ["a quote for the {house}", "{grocery}", "gas", "cash", "a haircut",
            "the car washed", "an oil change", "a flu shot", "the {thing} fixed"],
    "take": ["out the trash", "the dog to the vet", "the car in for service",
             "my meds", "the kids to school", "the recycling out"],
    "water": ["the plants", "the garden", "the lawn"],
    "feed": ["the cat", "the dog", "the fish"],
    "file": ["the taxes", "the claim", "the {doc}", "the expense report", "the ticket"],
    "close": ["the ticket", "the tickets for the {code}", "the books for the month",
              "the deal with {work}"],
    "draft": ["the {doc}", "a reply to {person}", "the proposal", "the contract"],
    "research": ["flights to {city}", "hotels in {city}", "a new {thing}", "daycare options"],
}
GROCERY = """milk|eggs|bread|butter|coffee|bananas|apples|chicken|rice|pasta|cheese|yogurt|
tomatoes|onions|lettuce|paper towels|toilet paper|dish soap|laundry detergent|diapers|
dog food|cat food|orange juice|cereal|olive oil|salt|sugar|flour|beer|wine|ice cream|
batteries|light bulbs|trash bags|shampoo|toothpaste|sunscreen""".replace("\n", "").split("|")
THING = """printer paper|ink cartridges|a phone charger|a laptop stand|headphones|a new
keyboard|running shoes|a winter coat|a birthday card|wrapping paper|a lamp|a rug|curtains|
a new mattress|a water filter|a car seat|a backpack|school supplies|a desk chair|
a monitor|hdmi cable|an extension cord""".replace("\n", " ").split("|")
THING = [t.strip() for t in THING]
BILLS = ["electric", "water", "gas", "phone", "internet", "cable", "credit card",
         "insurance", "trash", "hospital"]
SUBSCRIPTIONS = ["netflix", "spotify", "gym", "newspaper", "zoom", "dropbox", "amazon prime",
                 "hulu", "magazine", "meal kit", "cloud storage", "github"]
LICENSES = ["zoom license", "software license", "domain name", "ssl certificate",
            "business license", "fishing license", "adobe license", "office license"]
DOCS = ["report", "proposal", "contract", "invoice", "slides", "budget", "spreadsheet",
        "quarterly report", "meeting notes", "roadmap", "design doc", "spec", "release notes",
        "expense report", "offer letter", "lease", "tax return", "resume", "cover letter",
        "onboarding checklist", "sales forecast", "press release", "newsletter", "agenda"]
CODE = ["login page", "checkout flow", "payment service", "api", "search page",
        "signup form", "mobile app", "dashboard", "build", "database migration", "test suite",
        "deploy script", "website", "onboarding flow", "billing service", "staging server"]
HOUSE = ["leaky faucet", "garbage disposal", "dishwasher", "washing machine", "fence",
         "roof", "gutters", "furnace", "water heater", "garage door", "sink", "toilet",
         "window screen", "smoke detector", "thermostat", "dryer vent"]
ROOMS = ["kitchen", "bathroom", "garage", "basement", "living room", "bedroom", "attic",
         "fridge", "closet", "office", "car"]
APPOINTMENTS = ["dentist appointment", "doctor's appointment", "eye exam", "haircut",
                "vet appointment", "checkup", "physical", "massage", "therapy session",
                "parent teacher conference", "car service", "job interview", "flu shot"]
EVENTS = ["team lunch", "birthday party", "offsite", "all hands", "sprint review",
          "retro", "board meeting", "book club", "soccer game", "school play", "recital",
          "wedding", "baby shower", "dinner party", "conference", "workshop", "webinar",
          "launch", "demo", "standup", "planning meeting", "holiday party", "trip"]
SERVICES = ["furnace inspection", "carpet cleaning", "pest control", "lawn service",
            "window cleaning", "house cleaning", "gutter cleaning", "oil change"]
CHORES = ["do the laundry", "vacuum the stairs", "empty the dishwasher", "mow the lawn",
          "rake the leaves", "change the sheets", "walk the dog", "clean the gutters",
          "fold the laundry", "wash the car", "sweep the porch", "take out the recycling"]
PLACES = ["restaurant", "venue", "campsite", "tennis court", "meeting room", "babysitter",
          "caterer", "photographer", "conference room", "hotel room"]
CITIES = ["new york", "boston", "chicago", "denver", "seattle", "austin", "atlanta", "miami",
          "london", "paris", "toronto", "san francisco", "los angeles", "portland", "dallas",
          "phoenix", "san diego", "washington"]
SHOPS = ["the grocery store", "target", "costco", "walmart", "the hardware store",
         "the pharmacy", "the post office", "the bank", "the library", "home depot",
         "trader joe's", "the farmers market", "the mall", "ikea", "whole foods", "cvs"]


def pick(rng, items):
    return rng.choice(items)


def person(rng):
    return pick(rng, NAMES) if rng.random() < 0.6 else pick(rng, FAMILY)


def clock(rng):
    hour = pick(rng, HOURS)
    shape = rng.random()
    if shape < 0.35:
        time = hour
    elif shape < 0.5:
        time = f"{hour} o'clock"
    else:
        time = f"{hour} {pick(rng, MINUTES)}"
    if time.endswith("o'clock"):
        return time
    return time + rng.choice(["", "", " am", " pm", " pm", " in the morning"])


def day(rng):
    shape = rng.random()
    if shape < 0.45:
        return pick(rng, WEEKDAYS)
    if shape < 0.65:
        return f"{pick(rng, MONTHS)} {pick(rng, ORDINALS)}"
    if shape < 0.8:
        return f"the {pick(rng, ORDINALS)}"
    return f"next {pick(rng, WEEKDAYS)}"


def when(rng):
    shape = rng.random()
    if shape < 0.3:
        return pick(rng, WHEN)
    if shape < 0.5:
        return f"at {clock(rng)}"
    if shape < 0.7:
        return f"{rng.choice(['on', 'by', 'before', 'until'])} {day(rng)}"
    if shape < 0.85:
        return f"on {day(rng)} at {clock(rng)}"
    return f"{pick(rng, ['tomorrow', 'today', 'tonight'])} at {clock(rng)}"


def fill(rng, pattern):
    slots = {
        "person": lambda: person(rng), "name": lambda: pick(rng, NAMES), "work": lambda: pick(rng, PEOPLE_AT_WORK),
        "grocery": lambda: pick(rng, GROCERY), "thing": lambda: pick(rng, THING),
        "bill": lambda: pick(rng, BILLS), "subscription": lambda: pick(rng, SUBSCRIPTIONS),
        "license": lambda: pick(rng, LICENSES), "doc": lambda: pick(rng, DOCS),
        "code": lambda: pick(rng, CODE), "house": lambda: pick(rng, HOUSE),
        "room": lambda: pick(rng, ROOMS), "appointment": lambda: pick(rng, APPOINTMENTS),
        "event": lambda: pick(rng, EVENTS), "service": lambda: pick(rng, SERVICES),
        "chore": lambda: pick(rng, CHORES), "place": lambda: pick(rng, PLACES),
        "city": lambda: pick(rng, CITIES), "number": lambda: pick(rng, NUMBERS),
    }
    for name, make in slots.items():
        while "{" + name + "}" in pattern:
            pattern = pattern.replace("{" + name + "}", make(), 1)
    return pattern


# Verbs whose tasks happen at a shop, and those that cost an amount.
AT_SHOP = {"buy", "pick up", "get", "return", "order"}
COSTS = {"pay", "buy", "order", "send", "get"}


def task(rng):
    verb = rng.choice(list(TASKS))
    phrase = f"{verb} {fill(rng, rng.choice(TASKS[verb]))}"
    extra = rng.random()
    if extra < 0.4:
        phrase += " " + when(rng)
    elif extra < 0.5 and verb in AT_SHOP:
        phrase += f" at {pick(rng, SHOPS)}"
    elif extra < 0.58 and verb in COSTS:
        phrase += f" for {fill(rng, '{number}')} dollars"
    lead = rng.random()
    if lead < 0.08:
        phrase = "remind me to " + phrase
    elif lead < 0.12:
        phrase = "don't forget to " + phrase
    elif lead < 0.15:
        phrase = "need to " + phrase
    elif lead < 0.17:
        phrase = "todo " + phrase
    return phrase


def short_note(rng):
    """Notes that are not an order: "payroll due thursday", "dentist at three pm"."""
    subject = fill(rng, rng.choice(["{doc}", "{bill} bill", "{event}", "{appointment}",
                                    "rent", "payroll", "taxes", "{subscription} renewal",
                                    "lunch with {person}", "meeting with {work}",
                                    "call with {person}", "{name}'s birthday"]))
    tail = rng.choice([f"due {day(rng)}", f"due {pick(rng, WHEN)}", f"{when(rng)}",
                       f"on {day(rng)}", f"at {clock(rng)}", "this week", "overdue"])
    return f"{subject} {tail}"


def punctuated(rng):
    """Tasks as a dictating person says them, with their punctuation words."""
    first, second = task(rng), task(rng)
    joins = [f"{first} comma {second}", f"{first} period", f"{first} period {second} period",
             f"note colon {first}", f"{first} question mark",
             f"should i {first} question mark", f"{first} exclamation point"]
    return rng.choice(joins)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("phrases")
    parser.add_argument("output")
    parser.add_argument("--count", type=int, default=12000)
    args = parser.parse_args()
    rng = random.Random(20261211)
    with open(args.phrases) as listed:
        lines = [line.strip() for line in listed if line.strip()]
    makers = [task] * 7 + [short_note] * 2 + [punctuated]
    lines += [rng.choice(makers)(rng) for _ in range(args.count)]
    with open(args.output, "w") as written:
        written.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
