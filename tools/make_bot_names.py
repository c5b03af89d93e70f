#!/usr/bin/env python3
"""Writes assets/bot_names.txt, the nicknames the offline bots are given.

The offline world invents its players: at start-up the game splits this text
into a list, takes 50 names out of it for the made-up leaderboard and gives
the rest to bots as they are born; each name is drawn above its bot.

Usage:  python3 tools/make_bot_names.py [OUTPUT]
        (OUTPUT defaults to assets/bot_names.txt beside this folder)

Output format (exactly):
  - ASCII only; every name is 1 to 48 characters from codes 33..126 and the
    space (32), never the backquote (96), with no space at either end and
    never two spaces in a row;
  - the names are joined by a single backquote: name`name`...`name, with no
    backquote before the first or after the last name;
  - nothing else: no header, no byte-order mark, no newline at the end.
  Splitting the whole file at every backquote gives back the list.

The names are all distinct, also when upper and lower case are ignored. A few
are longer than the 24 characters a player may type, so the leaderboard's
cut at its column width gets exercised offline too.

Reproducible: a fixed seed drives a small SplitMix64 generator written here,
so the output does not depend on the version of Python's random module, and
nothing iterates over a set or a hash. Running the script twice writes the
same bytes. Python 3 standard library only.

Every word list below is our own. Keep them ordinary and friendly: no real
people's or brands' names, nothing rude, violent or suggestive, and check the
whole output again after changing a list.
"""

import os
import sys

SEED = 0x6B726964646C65  # any fixed value; changing it changes every name
COUNT = 2390
MAX_LEN = 48

# ---- words -------------------------------------------------------------------

ADJECTIVES = """
amber ancient atomic azure bold bouncy brave breezy bright bubbly busy calm
cheery chill clever cloudy comfy cosmic cozy crafty crispy crunchy curious
daring dizzy dreamy dusty eager electric emerald fancy fearless fizzy fluffy
friendly frosty funky fuzzy gallant gentle giddy glossy glowing golden
grumpy happy hasty humble hyper icy indigo ivory jade jazzy jolly jumpy kind
lazy lilac little lucky lunar magic mellow merry mighty mini misty mystic
neon nimble noble nova olive orange patient peppy plucky polite proud purple
quick quiet quirky rainy rapid retro rowdy royal rusty salty sassy scarlet
secret shiny shy silent silly silver sleepy smooth snappy sneaky snowy soft
solar sour sparkly speedy spooky steady stellar stormy sturdy sunny super
swift teal tidy tiny tricky turbo twisty ultra upbeat valiant velvet violet
vivid wacky wandering wild wise witty wobbly woolly zany zesty
""".split()

# Adjectives kind enough to follow a person's name ("Kofi the Brave").
KIND_ADJECTIVES = """
brave bold bright calm clever curious gentle great jolly kind lucky mighty
noble patient quick quiet swift valiant wise witty
""".split()

ANIMALS = """
alpaca anteater armadillo axolotl badger bat bear bee beetle bison boa
bumblebee bunny butterfly camel capybara caterpillar chameleon cheetah
chinchilla chipmunk clam cobra cod crab crane cricket crow cub deer dingo
dodo dolphin donkey dove dragon dragonfly duck duckling eagle eel elephant
elk emu falcon fawn ferret finch firefly flamingo fox frog gecko gerbil
gibbon giraffe gnu goat goldfish goose griffin hamster hare hawk hedgehog
heron hippo hummingbird ibex iguana impala jackal jellyfish kangaroo kitten
kiwi koala koi ladybug lemur leopard lion lizard llama lobster lynx magpie
mamba manatee marmot meerkat mink mole mongoose moose moth narwhal newt
ocelot octopus orca oriole osprey ostrich otter owl owlet panda pangolin
parrot pelican penguin phoenix pigeon platypus pony porcupine possum puffin
pug quail quokka rabbit raccoon raven reindeer rhino robin salamander salmon
seahorse seal shrimp skunk sloth snail sparrow squid squirrel starfish stork
swan tapir tiger toad tortoise toucan trout tuna turtle unicorn viper
walrus wallaby weasel whale wolf wombat wren yak yeti zebra
""".split()

FOODS = """
apple apricot arepa bagel baklava bao basil biscuit blueberry boba brownie
burrito butter cabbage cactus carrot cashew chai churro clementine cocoa
coconut cookie crepe croissant crumpet cupcake curry dumpling empanada
falafel fig flan fudge ginger gnocchi granola gumdrop hazelnut honey
jellybean kimchi kiwi latte lemon lentil lime macaron mango maple matcha
meringue mochi muffin nacho noodle nugget oatmeal olive omelette pancake
papaya paprika pasta pastry pear pickle pierogi pistachio plum popcorn
pretzel pudding pumpkin quiche radish raisin ramen ravioli risotto samosa
scone sesame sorbet soup sprinkle strudel sushi taco tamale toast tofu
tortilla truffle turnip waffle walnut wasabi yogurt
""".split()

THINGS = """
acorn anchor arrow aurora banjo bubble button cloud clover comet compass
cookie crystal daisy doodle drum echo ember fern flare frost galaxy gizmo
glacier jigsaw kazoo kettle kite lotus marble meadow meteor mitten moss
nebula nimbus orbit orchid pebble pinwheel pixel poppy puzzle quasar
riddle ripple robot rocket sail sock spark sprocket storm sunflower teapot
thunder tulip tuba ukulele velcro volcano whisper widget willow yoyo zephyr
""".split()

# What a pair of words can make someone: "noodle wizard", "WaffleWrangler".
ROLES = """
baker captain chef collector connoisseur dancer dreamer enjoyer enthusiast
explorer fan gardener gremlin goblin hoarder juggler keeper knight muncher
nibbler nomad pilot pirate racer ranger sailor skater snacker sommelier
surfer tamer tourist wanderer whisperer wiggler wizard wrangler zoomer
""".split()

TITLES = """
Agent Admiral Auntie Baron Captain Chef Coach Count Doctor Dr Duke Lady Lil
Major Miss Professor Sir Uncle
""".split()

# First names of many languages, written in plain ASCII letters.
FIRST_NAMES = """
Liam Noah Oliver Jack Harry George Oscar Finn Theo Leo Arthur Henry Alfie
Archie Freddie Emma Olivia Ava Isla Amelia Grace Ruby Poppy Ella Lily Chloe
Sophie Holly Megan Niamh Aoife Ciara Saoirse Cian Oisin Ronan Eilidh Callum
Fraser Rhys Cerys Dylan Gwen Owen Seren Evan Bethan Mason Logan Ethan Caleb
Wyatt Madison Avery Harper Riley Jordan Taylor Casey Jamie Skyler Brooke
Paige Tyler Jason Kevin Brian Dakota Louis Hugo Jules Lucas Gabriel Camille
Manon Ines Lea Margaux Elodie Mathis Nathan Clement Juliette Amelie Remi Yann
Gael Margot Lukas Jonas Felix Max Emil Paul Leon Anna Lena Mia Hannah Greta
Frieda Klara Jannik Tobias Sanne Daan Lotte Fenna Bram Joost Anouk Sven Lars
Nils Erik Astrid Ingrid Freya Sigrid Linnea Maja Oskar Axel Bjorn Saga Ebba
Aino Eetu Onni Veera Helmi Mateo Santiago Diego Sofia Valentina Camila Lucia
Martina Alejandro Pablo Javier Carmen Elena Paula Ximena Joaquin Emilio
Rafael Gabriela Isabela Joao Tiago Beatriz Mariana Rodrigo Luana Thiago
Larissa Bruna Caio Giulia Chiara Francesca Alessia Lorenzo Matteo Leonardo
Marco Luca Giorgio Sara Bianca Enzo Nico Paolo Silvia Rocco Vittoria Nikos
Eleni Yannis Katerina Dimitra Giorgos Stavros Irini Alexis Ivan Olga Anya
Dmitri Sasha Natasha Mikhail Pavel Katya Oksana Taras Bogdan Milan Jana
Petra Tomas Zofia Kasia Piotr Marek Agata Ewa Jakub Andrei Ioana Mihai Vesna
Luka Mila Nikola Ana Goran Irina Emre Elif Zeynep Ayse Deniz Ece Burak Kerem
Selin Yusuf Defne Omar Layla Yasmin Karim Nadia Samir Rania Tariq Zain Amira
Hassan Noor Rami Salma Yara Khalid Hana Darius Parisa Shirin Reza Arash
Laleh Navid Roya Noa Eitan Yael Ari Tamar Avi Shira Ido Maya Lior Talia
Omri Priya Arjun Ravi Meera Ananya Rohan Kavya Aditya Vikram Neha Sanjay
Divya Ishaan Anika Dev Tara Nikhil Aarav Diya Rahul Sneha Imran Ayesha
Bilal Sana Farhan Nusrat Tanvir Kiran Nimal Dilani Sunil Asha Kenji Yuki
Haruto Sakura Aiko Hiro Ren Sora Yui Hina Riku Kaito Mei Takumi Akira Emi
Naoki Daiki Minato Wei Ming Jun Xiu Lan Yan Jia Ling Fang Tao Hao Jiho
Minjun Seoyeon Jiwoo Haeun Doyun Yuna Minji Hyun Bao Linh Minh Thanh Khanh
Hoa Tuan Mai Quan Vy Somchai Ploy Nok Anong Kiet Malee Arif Siti Putri Budi
Dewi Rizal Ayu Wayan Ketut Nurul Aziz Jose Rosa Mika Andres Luz Tala Marisol
Kofi Ama Kwame Akosua Yaw Esi Chidi Ngozi Emeka Ifeoma Tunde Funmi Ayo Bola
Femi Zuri Amani Baraka Wanjiru Jabari Nia Imani Thabo Lerato Sipho Naledi
Themba Zanele Tendai Chipo Farai Abebe Selam Kidus Amara Kemi Adaeze Obi
Moussa Fatou Aminata Ousmane Mariama Youssef Amina Malik Yasmine Koa Kai
Leilani Nalani Tane Aroha Wiremu Mere Hemi Anahera Manaia Sione Malia Ofa
Sina Tavita Kaya Yesenia Nayeli Itzel Xochitl Esperanza
""".split()

# Short handles that read well on their own or with a number.
HANDLES = """
ace ash beep bip blip blorp boing bonk boop bop buzz clank dot dusk dawn
echo ember fern fizz flip flop fluff glim glow hex ivy jinx kai kit kiki
koi lark leo loop luna lux max mochi moss neo nimbus nix nova orbit pip
pixel plink pop puff quill rex rin rune sage sol spud squeak squish snoot
tink tiko twig vex wisp wren yip zap zed zen zing zip zorp zuzu zinnia
""".split()

# Club tags in square brackets, as players put in front of their names.
TAGS = """
ABC ART BOP CAT CRAB DOT EU FOX GG HOP JP KIWI LOL MOO NAP NA OWL PIE
PUN RUN SUN TEA UK WOW YUM ZZZ
""".split()

# Names that do not fit a pattern: very short ones, faces, long sentences.
FIXED = [
    "Q", "z", "K", "x", "J", "R", "7", "Jo", "Al", "Bo", "Ty", "Mo", "Vi",
    "Ed", "Lu", "Oz", "Yu", "AJ", "TJ", "JJ", "ZZ", "QQ", "GG", "ok", "hi",
    "yo", "XD",
    "o_O", ":3", "^_^", "(o.o)", "<3", ">_<", "-_-", "^^", "=)", ":D", "...",
    "???", "!!!", "*~star~*", "(=^.^=)", "\\o/", "#1 napper", "?!", "[ ]",
    "IForgotWhatIWasGoingToType",
    "professional noodle enthusiast",
    "the otter who naps after lunch",
    "please_be_gentle_with_me_its_my_very_first_game!",
    "Just Here For The Snacks",
    "CaptainOfTheLittleGreenRowboat",
]

# ---- the generator -------------------------------------------------------------

MASK = (1 << 64) - 1


class Rng:
    """SplitMix64: tiny, well mixed, and the same in every Python 3."""

    def __init__(self, seed):
        self.s = seed & MASK

    def next64(self):
        self.s = (self.s + 0x9E3779B97F4A7C15) & MASK
        z = self.s
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        """A whole number in [0, n), without modulo bias."""
        limit = (1 << 64) - (1 << 64) % n
        while True:
            v = self.next64()
            if v < limit:
                return v % n

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, percent):
        return self.below(100) < percent

    def shuffle(self, seq):
        for i in range(len(seq) - 1, 0, -1):
            j = self.below(i + 1)
            seq[i], seq[j] = seq[j], seq[i]


def cap(word):
    return word[:1].upper() + word[1:]


# Number sequences with meanings we do not want next to a name.
BAD_NUMBERS = ("69", "88", "187", "420", "666", "911", "1312")


def number(rng):
    """The kind of number players put after their names."""
    while True:
        kind = rng.below(100)
        if kind < 40:
            text = str(1 + rng.below(99))
        elif kind < 55:
            text = "0" + str(1 + rng.below(9))
        elif kind < 72:
            text = str(1990 + rng.below(26))
        elif kind < 90:
            text = str(100 + rng.below(900))
        else:
            text = str(1 + rng.below(9)) * (2 + rng.below(2))
        if not any(bad in text for bad in BAD_NUMBERS):
            return text


def noun(rng):
    pool = rng.below(10)
    if pool < 5:
        return rng.pick(ANIMALS)
    if pool < 8:
        return rng.pick(FOODS)
    return rng.pick(THINGS)


def adjective_noun(rng):
    a, n = rng.pick(ADJECTIVES), noun(rng)
    form = rng.below(100)
    if form < 45:
        name = cap(a) + cap(n)
    elif form < 60:
        name = a + n
    elif form < 72:
        name = a + "_" + n
    elif form < 84:
        name = cap(a) + " " + cap(n)
    elif form < 90:
        name = a + "." + n
    elif form < 95:
        name = (a + n).upper()
    else:
        name = cap(a) + "-" + cap(n)
    if rng.chance(30):
        name += rng.pick(("", "", "_")) + number(rng)
    return name


def first_name(rng):
    n = rng.pick(FIRST_NAMES)
    form = rng.below(100)
    if form < 14:
        return n
    if form < 24:
        return n.lower()
    if form < 44:
        return n + number(rng)
    if form < 58:
        return n.lower() + number(rng)
    if form < 66:
        return n + "_" + number(rng)
    if form < 73:
        return n.lower() + "." + chr(ord("a") + rng.below(26))
    if form < 79:
        return n + chr(ord("A") + rng.below(26))
    if form < 85:
        return "its" + n.lower()
    if form < 90:
        return n + n[-1] * (1 + rng.below(3))  # Sofiaaa
    if form < 95:
        return n.upper()
    return n.lower() + "_" + n[:1].lower() + number(rng)


def title_or_pair(rng):
    form = rng.below(100)
    if form < 30:
        return rng.pick(TITLES) + rng.pick((" ", "", "_")) + cap(noun(rng))
    if form < 55:
        return noun(rng) + " " + rng.pick(ROLES)
    if form < 70:
        return noun(rng) + "_" + rng.pick(ROLES)
    if form < 88:
        return cap(noun(rng)) + cap(rng.pick(ROLES))
    return "the " + rng.pick(ADJECTIVES) + " " + noun(rng)


def handle(rng):
    h = rng.pick(HANDLES)
    form = rng.below(100)
    if form < 35:
        return h
    if form < 70:
        return h + number(rng)
    if form < 78:
        return h + h[-1] * (1 + rng.below(3))
    if form < 84:
        return "_" + h + "_"
    if form < 90:
        return h + rng.pick(HANDLES)
    if form < 95:
        return h + "." + rng.pick(HANDLES)
    return h.upper()


def decorated_word(rng):
    kind = rng.below(3)
    if kind == 0:
        return cap(noun(rng))
    if kind == 1:
        return rng.pick(FIRST_NAMES)
    return cap(rng.pick(HANDLES))


def decorated(rng):
    w = decorated_word(rng)
    form = rng.below(100)
    if form < 14:
        return "xX_" + w + "_Xx"
    if form < 22:
        return "xX" + w + "Xx"
    if form < 30:
        return "~" + w.lower() + "~"
    if form < 35:
        return "*" + w + "*"
    if form < 47:
        return "[" + rng.pick(TAGS) + "]" + rng.pick((" ", "")) + w
    if form < 52:
        return w.lower() + ".exe"
    if form < 60:
        return "The" + w
    if form < 65:
        return "iAm" + w
    if form < 70:
        return "Not" + w
    if form < 75:
        return w + "Plays"
    if form < 79:
        return w + "_irl"
    if form < 83:
        return "@" + w.lower()
    if form < 87:
        return w + rng.pick(("!!", "!", "?", "!?"))
    if form < 91:
        return "<" + w + ">"
    if form < 95:
        return "-" + w + "-"
    return "#" + w.lower()


def noun_pair(rng):
    a, b = noun(rng), noun(rng)
    if a == b:
        return None
    form = rng.below(100)
    if form < 50:
        return cap(a) + cap(b)
    if form < 75:
        return a + b
    if form < 90:
        return a + "_" + b
    return a + " " + b


def name_and_word(rng):
    n = rng.pick(FIRST_NAMES)
    form = rng.below(100)
    if form < 35:
        return n + cap(noun(rng))
    if form < 55:
        return n + " the " + cap(rng.pick(KIND_ADJECTIVES))
    if form < 70:
        return n + rng.pick(("Plays", "Games", "Naps", "Snacks", "Zooms"))
    if form < 85:
        return n.lower() + "_" + noun(rng)
    return cap(noun(rng)) + n


LEET = {"o": "0", "e": "3", "a": "4", "i": "1", "s": "5"}


def leet(rng):
    word = rng.pick((rng.pick(HANDLES), noun(rng), rng.pick(ADJECTIVES) + noun(rng)))
    out = "".join(LEET[c] if c in LEET and rng.chance(60) else c for c in word)
    return cap(out) if rng.chance(40) else out


STYLES = (
    (24, adjective_noun),
    (20, first_name),
    (12, title_or_pair),
    (12, handle),
    (12, decorated),
    (8, noun_pair),
    (8, name_and_word),
    (4, leet),
)


def pick_style(rng):
    roll = rng.below(sum(w for w, _ in STYLES))
    for weight, style in STYLES:
        if roll < weight:
            return style
        roll -= weight
    raise AssertionError("unreachable")


def acceptable(name):
    if not 1 <= len(name) <= MAX_LEN:
        return False
    if any(not (32 <= ord(c) <= 126) or c == "`" for c in name):
        return False
    if name != name.strip(" ") or "  " in name:
        return False
    lower = name.lower()
    if "xxx" in lower or "kkk" in lower:  # "xX" + "Rex" + "Xx", "plink" + "kkk"
        return False
    run = 0
    for c in name:  # seven digits in a row read like a phone number
        run = run + 1 if c.isdigit() else 0
        if run >= 7:
            return False
    return True


def make_names():
    rng = Rng(SEED)
    names, seen = [], {}
    for name in FIXED:
        assert acceptable(name), name
        assert name.lower() not in seen, name
        seen[name.lower()] = True
        names.append(name)
    while len(names) < COUNT:
        name = pick_style(rng)(rng)
        if name is None or not acceptable(name) or name.lower() in seen:
            continue
        seen[name.lower()] = True
        names.append(name)
    rng.shuffle(names)
    return names


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, "..", "assets", "bot_names.txt")
    names = make_names()
    data = "`".join(names).encode("ascii")
    with open(out, "wb") as f:
        f.write(data)
    print(f"{out}: {len(names)} names, {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
