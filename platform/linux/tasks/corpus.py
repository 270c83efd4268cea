#!/usr/bin/env python3
"""Writes the task corpus: what people put in a to-do app, one phrase a line. The hand-written
phrases in phrases.txt come first, then phrases made from the templates and word lists below,
drawn with a fixed seed so that every build writes the same corpus.

Every line is kept as a person types it ("Call Aunt Maria about the Q3 goals at 3:30 PM"). The
build writes two copies: the typed one, which the truecaser learns its capitals from, and the
spoken one ("call aunt maria about the q three goals at three thirty pm"), which the language
model is estimated on. A line not written as typed stops the build with its file and line.

  corpus.py PHRASES SPOKEN_OUTPUT --typed TYPED_OUTPUT --dictionary FILE [FILE ...]
            [--count N] [--exclude FILE ...]
"""

import argparse
import random
import sys

from spoken import spoken, typed_errors

# First names across cultures, as typed; each is in one of the two dictionaries.
NAMES = """
Aaron Abby Adam Adrian Ahmed Aidan Aisha Alan Alex Alice Alicia Amanda Amara Amir Amit Amy Ana
Andre Andrea Andrew Angela Anita Anna Anne Anthony Arjun Ashley Astrid Ava Ben Beth Bianca Bill
Bob Brandon Brian Bruno Caleb Carla Carlos Carmen Carol Catherine Charlie Chen Chloe Chris
Christine Claire Connor Craig Daniel Dave David Deepak Derek Diana Diego Dmitri Dylan Elena Eli
Elijah Emily Emma Eric Erin Ethan Eva Fatima Felix Fernando Fiona Francesca Frank Gabriel Gary
George Grace Greg Hannah Hassan Heather Helen Henry Hiroshi Hugo Ibrahim Ingrid Isaac Isabel
Ivan Jack Jacob Jake James Jamal Jana Jason Javier Jen Jenny Jessica Jin Jo Joe John Jordan
Jorge Jose Josh Juan Julia Julian Jun Karen Karim Kate Katie Kai Keanu Keith Kenji Kevin Kim
Kofi Kyle Lars Laura Lauren Leah Leila Leo Li Liam Lily Linda Lisa Logan Lucas Lucia Luis Luke
Maya Malik Marco Maria Mark Marta Mateo Matt Megan Mei Mia Michael Mike Min Mohammed Molly
Monica Nadia Naomi Natasha Nathan Nick Nicole Nina Noah Nora Olga Olivia Omar Oscar Owen Pablo
Patrick Paul Pedro Peter Pierre Priya Rachel Rafael Raj Ravi Reza Rita Rob Rohan Rosa Ryan Sam
Samir Sandra Sanjay Sara Sarah Scott Sean Sergei Shawn Simon Sofia Sophie Stephanie Steve Sunil
Susan Sven Tara Tariq Ted Theo Tom Tony Tunde Valentina Victor Vikram Wei Will Xavier Yara
Yasmin Yosef Zach Zara Zoe Ali Amal Ayesha Bao Chidi Dong Farah Gita Hana Ikram Jia Kiran Lan
Mina Nia Rahul Sana Tomas Yuki Chiara Aoife Niamh Siobhan Declan Camila Thiago Giulia Anil Deepa
Neha
""".split()
# Names that stand for a person and are capitalised like one ("Call Mom"); after "my" they are
# nouns ("my mom").
KIN_NAMES = ["Mom", "Dad", "Grandma", "Grandpa", "Nana"]
TITLES = ["Aunt", "Uncle", "Cousin", "Grandma", "Grandpa"]
RELATIVES = """my mom|my dad|my sister|my brother|my wife|my husband|the kids|my son|my daughter|
my aunt|my uncle|my cousin|my grandma|my grandpa|my parents|the babysitter|the neighbors|
my in-laws|my mom and dad""".replace("\n", "").split("|")
# Family names in the plural, for a household ("dinner with the Garcias").
FAMILIES = """Garcias Kims Smiths Johnsons Browns Millers Andersons Taylors Lees Murphys
Jacksons Robinsons Walkers Allens Carters Campbells Nguyens Patels""".split()
PEOPLE_AT_WORK = """the team|the client|my manager|the recruiter|the vendor|legal|finance|
the design team|the sales team|support|the contractor|the landlord|the accountant|the lawyer|
the plumber|the electrician|the doctor|the dentist|the vet|the teacher|the coach|
the property manager|the insurance agent|the bank|HR|the board|QA|the CEO""".replace(
    "\n", "").split("|")
WEEKDAYS = "Monday Tuesday Wednesday Thursday Friday Saturday Sunday".split()
MONTHS = """January February March April May June July August September October November
December""".split()
HOURS = list(range(1, 13))
MINUTES = [15, 30, 45, 5, 10, 20, 40]
WHEN = ["today", "tomorrow", "tonight", "this morning", "this afternoon", "this evening",
        "this week", "next week", "this weekend", "next month", "by the end of the day",
        "by end of week", "before the meeting", "after lunch", "after work", "before noon",
        "first thing tomorrow", "later today", "on the way home", "before the trip",
        "ASAP", "end of month", "by the end of the month"]
NUMBERS = [2, 3, 4, 5, 6, 10, 12, 20, 50, 100, 200, 500, 1000, 1500, 25, 30, 40, 60, 75, 99]

# Places and businesses as people write them.
SHOPS = ["the grocery store", "Target", "Costco", "Walmart", "the hardware store",
         "the pharmacy", "the post office", "the bank", "the library", "Home Depot",
         "Trader Joe's", "the farmers market", "the mall", "IKEA", "Whole Foods", "CVS",
         "Walgreens", "Kroger", "Safeway", "Aldi", "Lowe's", "Best Buy", "Staples", "Macy's",
         "Petco", "Amazon", "Publix", "Nordstrom"]
BANKS = ["Chase", "Wells Fargo", "Citibank", "Bank of America", "Capital One",
         "the credit union", "the bank"]
APPS = ["Netflix", "Spotify", "Hulu", "Disney Plus", "Zoom", "Dropbox", "Amazon Prime",
        "iCloud", "YouTube", "LinkedIn", "GitHub", "Slack", "Notion", "Figma", "Jira",
        "Trello", "Asana", "Canva", "Audible", "Peloton", "Duolingo", "Adobe", "Microsoft",
        "Google Drive", "Gmail", "Outlook", "Excel", "PowerPoint", "Salesforce", "DoorDash",
        "Uber", "Lyft", "Etsy", "eBay", "PayPal", "WhatsApp", "Instagram", "TikTok"]
PAYMENT_APPS = ["Venmo", "Zelle", "PayPal", "Cash App"]
MEETINGS = ["Zoom", "Teams", "Slack", "Google Meet", "FaceTime"]
SCHOOLS = ["Lincoln Elementary", "Jefferson Middle School", "Roosevelt High",
           "the community college", "Oak Ridge High School", "Washington Elementary",
           "the daycare", "Little Sprouts Daycare", "the preschool", "Westfield Academy"]
CLINICS = ["Riverside Pharmacy", "Lakeview Clinic", "Kaiser", "Mercy Hospital", "Valley Dental",
           "the urgent care", "Pine Hill Pediatrics", "Harbor Dental",
           "Greenwood Animal Hospital", "the eye doctor", "Sunrise Physical Therapy"]
PARKS = ["Golden Gate Park", "Central Park", "Lincoln Park", "Riverside Park", "the park",
         "Yellowstone", "the dog park", "Griffith Park", "Prospect Park", "the beach"]
BUSINESSES = ["Maple Street Bakery", "Sunset Dry Cleaners", "Main Street Hardware",
              "Bluebird Cafe", "Elm Street Deli", "Lakeside Auto Repair", "Cedar Grove Florist",
              "Hillside Pizza", "Golden Dragon", "Corner Bakery", "Oakwood Vet", "Willow Spa",
              "Green Leaf Cleaners", "Harbor Fish Market", "Parkside Barber"]
CITIES = ["New York", "Boston", "Chicago", "Denver", "Seattle", "Austin", "Atlanta", "Miami",
          "London", "Paris", "Toronto", "San Francisco", "Los Angeles", "Portland", "Dallas",
          "Phoenix", "San Diego", "Washington", "New Jersey", "San Jose", "Sacramento",
          "Oakland", "Brooklyn", "Pittsburgh", "Philadelphia", "Nashville", "Orlando",
          "Minneapolis", "Detroit", "Las Vegas", "Salt Lake City", "Vancouver", "Montreal",
          "Mexico City", "Dublin", "Berlin", "Madrid", "Rome", "Tokyo", "Mumbai", "Lagos",
          "Sydney", "New Orleans", "Houston", "Springfield"]

# Verb, then objects it takes, for each kind of task.
TASKS = {
    "call": ["{person}", "{work}", "the pharmacy", "the airline", "the cable company",
             "the pediatrician", "the school office", "the hotel", "the mechanic",
             "the insurance company", "the doctor's office", "customer service", "{clinic}",
             "{bank} about the card", "{business}", "{school} about the pickup"],
    "text": ["{person}", "{work}", "the group chat", "the babysitter", "{person} the address"],
    "email": ["{person}", "{work}", "the invoice to {work}", "the report to {work}",
              "the slides to {person}", "the receipts to the accountant"],
    "message": ["{person}", "{work}", "the team on {meeting}", "{person} on {meeting}",
                "{person} before the {meeting} call"],
    "remind": ["{person} about the {event}", "{work} about the {doc}", "me to call {person}",
               "me to pay the {bill} bill", "me to take my meds", "me to {chore}"],
    "pay": ["the {bill} bill", "rent", "the mortgage", "the credit card", "the parking ticket",
            "the babysitter", "the invoice from {work}", "{person} back",
            "{person} back on {payment}", "{person} {money} on {payment}", "the {bank} card"],
    "buy": ["{grocery}", "{grocery} and {grocery}", "a gift for {person}", "{thing}",
            "tickets for the {event}", "a card for {person}", "AA batteries", "AAA batteries",
            "{size} air filters"],
    "pick up": ["{grocery}", "the dry cleaning", "the prescription", "the kids",
                "{person} from the airport", "the package", "{thing}", "the cake",
                "the cake from {business}", "the kids from {school}",
                "the prescription at {clinic}", "{person} at {school}"],
    "order": ["{thing}", "{grocery} online", "lunch for the team", "new {thing}",
              "flowers for {person}", "the replacement part", "{size} filters",
              "dinner on {app}"],
    "book": ["a table for {count}", "the {place}", "a flight to {city}", "a hotel in {city}",
             "a {appointment}", "the conference room", "a meeting room", "a rental car",
             "the {event}", "a {appointment} at {clinic}"],
    "schedule": ["a {appointment}", "a meeting with {work}", "a call with {person}",
                 "the {event}", "a one-on-one with {person}", "the {service}",
                 "a review with {work}", "time to {chore}", "a follow-up with {person}",
                 "the {quarter} planning meeting", "a {meeting} call with {person}",
                 "a check-in with {work}"],
    "cancel": ["the {appointment}", "the {subscription} subscription", "the meeting with {work}",
               "the order", "the reservation", "the {event}", "the {subscription} trial"],
    "renew": ["the {subscription} subscription", "the {doc}", "the {license}",
              "the lease", "the car insurance", "my driver's license", "the passport"],
    "send": ["the {doc} to {work}", "the invoice", "{person} the {doc}", "the report",
             "a thank you note to {person}", "the slides to {work}", "the payment",
             "the {form} to the accountant", "{money} to {person} on {payment}"],
    "review": ["the {doc}", "the pull request", "the {doc} from {person}", "the budget",
               "the pull request from {person}", "the bank statement", "the {quarter} numbers",
               "the {quarter} goals with {person}"],
    "update": ["the {doc}", "the {code}", "the budget", "the team", "{person} on the project",
               "the status page", "the roadmap", "the {quarter} roadmap"],
    "fix": ["the {code}", "the {house}", "the bug in the {code}", "the {house} in the kitchen"],
    "merge": ["the pull request", "the PR", "the feature branch", "the fix for the {code}",
              "the PR from {person}"],
    "deploy": ["the {code}", "the hotfix", "to staging", "to production", "the new build"],
    "write": ["the {doc}", "tests for the {code}", "a note to {person}", "the blog post",
              "the job description", "the agenda"],
    "prepare": ["the {doc}", "slides for the {event}", "the agenda for the {event}",
                "dinner", "for the interview", "the tax documents", "the {quarter} report"],
    "clean": ["the {room}", "the {house}", "the car", "out the garage", "the windows"],
    "return": ["the {thing}", "{possessive} call", "the rental car", "the package",
               "the {thing} to {shop}"],
    "check": ["the {doc}", "the mail", "the tire pressure", "the {code} logs",
              "on {person}", "the oil", "the balance", "the {bank} account"],
    "submit": ["the {doc}", "the timesheet", "the expense report", "the application",
               "the claim", "the homework", "the {form}"],
    "finish": ["the {doc}", "the {code}", "the homework", "the laundry", "the report"],
    "plan": ["the {event}", "the trip to {city}", "meals for the week", "the offsite",
             "the sprint", "the {quarter} goals", "a picnic at {park}"],
    "ask": ["{person} about the {doc}", "{work} about the {bill} bill",
            "{person} to review the {doc}", "{work} for a quote", "{person} for the {form}"],
    "follow up with": ["{person}", "{work}", "{person} about the {doc}", "{work} on the quote"],
    "sign up for": ["the {event}", "the class", "the newsletter", "swim lessons",
                    "the {subscription} trial", "soccer at {school}"],
    "get": ["a quote for the {house}", "{grocery}", "gas", "cash", "a haircut",
            "the car washed", "an oil change", "a flu shot", "the {thing} fixed",
            "bread from {business}", "cash from {bank}"],
    "take": ["out the trash", "the dog to the vet", "the car in for service",
             "my meds", "the kids to school", "the recycling out", "the kids to {park}",
             "the dog to {park}", "the car to {business}"],
    "meet": ["{person} at {park}", "{person} for lunch", "{person} at {business}",
             "{work} in {city}", "the {family} for dinner"],
    "visit": ["{person}", "the {family}", "{city}", "{park}"],
    "water": ["the plants", "the garden", "the lawn"],
    "feed": ["the cat", "the dog", "the fish"],
    "file": ["the taxes", "the claim", "the {doc}", "the expense report", "the ticket",
             "the {form}"],
    "close": ["the ticket", "the tickets for the {code}", "the books for the month",
              "the deal with {work}"],
    "draft": ["the {doc}", "a reply to {person}", "the proposal", "the contract"],
    "research": ["flights to {city}", "hotels in {city}", "a new {thing}", "daycare options"],
    "move": ["money to savings at {bank}", "the {event} to {day}"],
}
GROCERY = """milk|eggs|bread|butter|coffee|bananas|apples|chicken|rice|pasta|cheese|yogurt|
tomatoes|onions|lettuce|paper towels|toilet paper|dish soap|laundry detergent|diapers|
dog food|cat food|orange juice|cereal|olive oil|salt|sugar|flour|beer|wine|ice cream|
batteries|light bulbs|trash bags|shampoo|toothpaste|sunscreen""".replace("\n", "").split("|")
THING = """printer paper|ink cartridges|a phone charger|a laptop stand|headphones|a new
keyboard|running shoes|a winter coat|a birthday card|wrapping paper|a lamp|a rug|curtains|
a mattress|a water filter|a car seat|a backpack|school supplies|a desk chair|
a monitor|an HDMI cable|an extension cord""".replace("\n", " ").split("|")
THING = [t.strip() for t in THING]
BILLS = ["electric", "water", "gas", "phone", "internet", "cable", "credit card",
         "insurance", "trash", "hospital", "AWS"]
SUBSCRIPTIONS = ["Netflix", "Spotify", "gym", "newspaper", "Zoom", "Dropbox", "Amazon Prime",
                 "Hulu", "magazine", "meal kit", "cloud storage", "GitHub", "Disney Plus",
                 "Audible", "Peloton", "iCloud", "Adobe"]
LICENSES = ["Zoom license", "software license", "domain name", "SSL certificate",
            "business license", "fishing license", "Adobe license", "Office license"]
FORMS = ["W-9", "W-2", "W-4", "1099", "1099 form"]
QUARTERS = ["Q1", "Q2", "Q3", "Q4", "H1", "H2"]
SIZES = ["16x25x1", "20x20x1", "20x25x1", "14x20x1", "16x20x1"]
DOCS = ["report", "proposal", "contract", "invoice", "slides", "budget", "spreadsheet",
        "quarterly report", "meeting notes", "roadmap", "design doc", "spec", "release notes",
        "expense report", "offer letter", "lease", "tax return", "resume", "cover letter",
        "onboarding checklist", "sales forecast", "press release", "newsletter", "agenda",
        "API docs", "QA plan"]
CODE = ["login page", "checkout flow", "payment service", "API", "search page",
        "signup form", "mobile app", "dashboard", "build", "database migration", "test suite",
        "deploy script", "website", "onboarding flow", "billing service", "staging server",
        "iPhone app", "Android app", "CI pipeline"]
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
          "launch", "demo", "standup", "planning meeting", "holiday party", "trip",
          "Thanksgiving dinner", "Christmas party", "Halloween party"]
SERVICES = ["furnace inspection", "carpet cleaning", "pest control", "lawn service",
            "window cleaning", "house cleaning", "gutter cleaning", "oil change"]
CHORES = ["do the laundry", "vacuum the stairs", "empty the dishwasher", "mow the lawn",
          "rake the leaves", "change the sheets", "walk the dog", "clean the gutters",
          "fold the laundry", "wash the car", "sweep the porch", "take out the recycling"]
PLACES = ["restaurant", "venue", "campsite", "tennis court", "meeting room", "babysitter",
          "caterer", "photographer", "conference room", "hotel room"]


def pick(rng, items):
    return rng.choice(items)


def person(rng):
    shape = rng.random()
    if shape < 0.45:
        return pick(rng, NAMES)
    if shape < 0.57:
        return pick(rng, KIN_NAMES)
    if shape < 0.7:
        return f"{pick(rng, TITLES)} {pick(rng, NAMES)}"
    if shape < 0.93:
        return pick(rng, RELATIVES)
    return f"the {pick(rng, FAMILIES)}"


def clock(rng):
    hour = pick(rng, HOURS)
    shape = rng.random()
    if shape < 0.35:
        time = str(hour)
    elif shape < 0.5:
        return f"{hour} o'clock"
    else:
        time = f"{hour}:{pick(rng, MINUTES):02d}"
    return time + rng.choice(["", "", " AM", " PM", " PM", " in the morning"])


def ordinal(day):
    if 10 <= day % 100 < 14:
        return f"{day}th"
    return f"{day}{ {1: 'st', 2: 'nd', 3: 'rd'}.get(day % 10, 'th')}"


def day(rng):
    shape = rng.random()
    if shape < 0.45:
        return pick(rng, WEEKDAYS)
    if shape < 0.65:
        return f"{pick(rng, MONTHS)} {ordinal(rng.randint(1, 31))}"
    if shape < 0.8:
        return f"the {ordinal(rng.randint(1, 31))}"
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


def money(rng):
    return f"${pick(rng, NUMBERS):,}"


# Names whose possessive the dictionaries can say ("return Sarah's call").
POSSESSIVES = []


def fill(rng, pattern):
    slots = {
        "person": lambda: person(rng), "possessive": lambda: pick(rng, POSSESSIVES),
        "work": lambda: pick(rng, PEOPLE_AT_WORK), "family": lambda: pick(rng, FAMILIES),
        "grocery": lambda: pick(rng, GROCERY), "thing": lambda: pick(rng, THING),
        "bill": lambda: pick(rng, BILLS), "subscription": lambda: pick(rng, SUBSCRIPTIONS),
        "license": lambda: pick(rng, LICENSES), "doc": lambda: pick(rng, DOCS),
        "code": lambda: pick(rng, CODE), "house": lambda: pick(rng, HOUSE),
        "room": lambda: pick(rng, ROOMS), "appointment": lambda: pick(rng, APPOINTMENTS),
        "event": lambda: pick(rng, EVENTS), "service": lambda: pick(rng, SERVICES),
        "chore": lambda: pick(rng, CHORES), "place": lambda: pick(rng, PLACES),
        "city": lambda: pick(rng, CITIES), "count": lambda: str(pick(rng, NUMBERS[:6])),
        "money": lambda: money(rng), "payment": lambda: pick(rng, PAYMENT_APPS),
        "meeting": lambda: pick(rng, MEETINGS), "app": lambda: pick(rng, APPS),
        "school": lambda: pick(rng, SCHOOLS), "clinic": lambda: pick(rng, CLINICS),
        "park": lambda: pick(rng, PARKS), "business": lambda: pick(rng, BUSINESSES),
        "bank": lambda: pick(rng, BANKS), "shop": lambda: pick(rng, SHOPS),
        "form": lambda: pick(rng, FORMS), "quarter": lambda: pick(rng, QUARTERS),
        "size": lambda: pick(rng, SIZES), "day": lambda: day(rng),
    }
    for name, make in slots.items():
        while "{" + name + "}" in pattern:
            pattern = pattern.replace("{" + name + "}", make(), 1)
    return pattern


# Verbs whose tasks happen at a shop, and those that cost an amount.
AT_SHOP = {"buy", "pick up", "get", "return", "order"}
COSTS = {"pay", "buy", "order", "send", "get"}


def task(rng):
    """A task as it reads inside a line: "pay Aunt Maria back on Venmo"."""
    verb = rng.choice(list(TASKS))
    phrase = f"{verb} {fill(rng, rng.choice(TASKS[verb]))}"
    extra = rng.random()
    if extra < 0.4:
        phrase += " " + when(rng)
    elif extra < 0.5 and verb in AT_SHOP:
        phrase += f" at {pick(rng, SHOPS)}"
    elif extra < 0.58 and verb in COSTS:
        phrase += f" for {money(rng)}"
    lead = rng.random()
    if lead < 0.08:
        phrase = "remind me to " + phrase
    elif lead < 0.12:
        phrase = "don't forget to " + phrase
    elif lead < 0.15:
        phrase = "need to " + phrase
    elif lead < 0.17:
        phrase = "make sure to " + phrase
    return phrase


def short_note(rng):
    """Notes that are not an order: "Payroll due Thursday", "Dentist at 3 PM"."""
    subject = fill(rng, rng.choice(["{doc}", "{bill} bill", "{event}", "{appointment}",
                                    "rent", "payroll", "taxes", "{subscription} renewal",
                                    "lunch with {person}", "meeting with {work}",
                                    "call with {person}", "{possessive} birthday",
                                    "{quarter} review", "{form} for {person}",
                                    "{meeting} call with {person}", "dinner with the {family}"]))
    tail = rng.choice([f"due {day(rng)}", f"due {pick(rng, WHEN)}", f"{when(rng)}",
                       f"on {day(rng)}", f"at {clock(rng)}", "this week", "overdue"])
    return f"{subject} {tail}"


def punctuated(rng):
    """Tasks as a dictating person says them, with their marks."""
    first, second = task(rng), task(rng)
    joins = [f"{first}, {second}", f"{first}.", f"{first}. {sentence(second)}.",
             f"note: {first}", f"{first}?", f"should I {first}?", f"{first}!"]
    return rng.choice(joins)


def sentence(line):
    """A line with its first letter capitalised, unless its first word is a brand written with
    a small letter first ("iCloud renewal")."""
    first = line.split(" ", 1)[0]
    return line[0].upper() + line[1:] if first.islower() else line


def dictionary_words(paths):
    words = set()
    for path in paths:
        with open(path, encoding="utf-8") as entries:
            words.update(line.split(maxsplit=1)[0].split("(")[0] for line in entries if line.strip())
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("phrases")
    parser.add_argument("spoken")
    parser.add_argument("--typed", required=True)
    parser.add_argument("--dictionary", nargs="+", required=True)
    parser.add_argument("--count", type=int, default=12000)
    parser.add_argument("--exclude", nargs="*", default=[],
                        help="phrases that accuracy is judged on, never drawn into the corpus")
    args = parser.parse_args()
    words = dictionary_words(args.dictionary)
    judged = set()
    for path in args.exclude:
        with open(path, encoding="utf-8") as listed:
            judged.update(spoken(line.strip(), words) for line in listed if line.strip())
    POSSESSIVES.extend(name + "'s" for name in NAMES if name.lower() + "'s" in words)
    rng = random.Random(20261211)
    failures = []
    lines = []
    with open(args.phrases, encoding="utf-8") as listed:
        for number, line in enumerate(listed, 1):
            line = line.strip()
            if not line:
                continue
            failures += [f"{args.phrases}:{number}: {error}: {line}" for error in typed_errors(line)]
            lines.append(line)
    makers = [task] * 7 + [short_note] * 2 + [punctuated]
    for number in range(1, args.count + 1):
        line = sentence(rng.choice(makers)(rng))
        if spoken(line, words) in judged:
            continue
        failures += [f"generated line {number}: {error}: {line}" for error in typed_errors(line)]
        lines.append(line)
    if failures:
        sys.stderr.write("\n".join(failures[:20]) + "\n")
        return 1
    with open(args.typed, "w", encoding="utf-8") as typed:
        typed.write("\n".join(lines) + "\n")
    with open(args.spoken, "w", encoding="utf-8") as said:
        said.write("\n".join(spoken(line, words) for line in lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
