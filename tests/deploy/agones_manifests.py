#!/usr/bin/env python3
"""The Agones deployment (deploy/agones): every manifest read and checked.

- Fleets and FleetAutoscalers against Agones' own schemas of those resources
  (crd-schemas.json of the Agones reference files beside the repository), with
  OpenAPI's nullable read as "or null", and a field the schema does not know
  reported (Kubernetes would drop it without a word).
- What holds the fleet together: a Fleet per region whose cluster label and
  --cluster agree, its game port Dynamic and the one the server listens on,
  the players counter's capacity its --max-players, an autoscaler per Fleet
  on that counter, the ping answerer on every node's port 81, the list
  server's Service reaching its port, every --registry naming the registry's
  Service; every flag one the server takes.
- The Dockerfile's slim stage installs every library the server links.
- The kustomization names every file, and renders with `kubectl kustomize`
  when kubectl is there.

Usage: agones_manifests.py SOURCE_DIR KRIDDLE_SERVER
"""
import copy
import json
import os
import re
import shutil
import subprocess
import sys

try:
    import jsonschema
    import yaml
except ImportError as e:
    print(f"skip: {e.name} is not installed (python3-jsonschema, python3-yaml: scripts/packages-fleet.txt)")
    sys.exit(77)

src, server = sys.argv[1], sys.argv[2]
deploy = os.path.join(src, "deploy", "agones")
reference = os.path.join(src, "..", "shared", "agones", "crd-schemas.json")
faults = []


def fault(where, what):
    faults.append(f"{where}: {what}")


def openapi_to_jsonschema(s):
    """nullable: true as a type that also takes null; unknown fields refused
    where the schema lists the fields and keeps no unknown ones."""
    if isinstance(s, list):
        return [openapi_to_jsonschema(x) for x in s]
    if not isinstance(s, dict):
        return s
    s = {k: openapi_to_jsonschema(v) for k, v in s.items()}
    if s.pop("nullable", False):
        if "type" in s:
            s["type"] = [s["type"], "null"]
        else:
            s = {"anyOf": [s, {"type": "null"}]}
    if s.get("x-kubernetes-int-or-string"):
        s.setdefault("anyOf", [{"type": "integer"}, {"type": "string"}])
    if "properties" in s and "additionalProperties" not in s and not s.get("x-kubernetes-preserve-unknown-fields"):
        s["additionalProperties"] = False
    return s


# ---- the files ----------------------------------------------------------------
kust_path = os.path.join(deploy, "kustomization.yaml")
with open(kust_path) as f:
    kust = yaml.safe_load(f)
listed = kust.get("resources", [])
present = sorted(n for n in os.listdir(deploy) if n.endswith(".yaml") and n != "kustomization.yaml")
if sorted(listed) != present:
    fault("kustomization.yaml", f"resources {sorted(listed)} but the folder holds {present}")

docs = []  # (file, document)
for name in present:
    with open(os.path.join(deploy, name)) as f:
        for d in yaml.safe_load_all(f):
            if d is None:
                continue
            if not isinstance(d, dict) or "apiVersion" not in d or "kind" not in d or "name" not in d.get("metadata", {}):
                fault(name, "a document without apiVersion, kind and metadata.name")
                continue
            docs.append((name, d))


def of_kind(kind):
    return [(n, d) for n, d in docs if d["kind"] == kind]


def where(n, d):
    return f"{n} {d['kind']}/{d['metadata']['name']}"


# ---- Agones' schemas ----------------------------------------------------------
if os.path.exists(reference):
    with open(reference) as f:
        schemas = json.load(f)
    checked = 0
    for n, d in docs:
        key = f"{d['apiVersion']}/{d['kind']}"
        if key not in schemas:
            if d["apiVersion"].split("/")[0].endswith("agones.dev"):
                fault(where(n, d), f"no Agones schema for {key}")
            continue
        schema = openapi_to_jsonschema(copy.deepcopy(schemas[key]))
        # apiVersion, kind and metadata are the API server's, not the resource schema's.
        schema.setdefault("properties", {}).update({"apiVersion": {}, "kind": {}, "metadata": {}})
        for err in jsonschema.Draft7Validator(schema).iter_errors(d):
            fault(where(n, d), f"{'/'.join(str(p) for p in err.absolute_path)}: {err.message}")
        checked += 1
    print(f"schemas: {checked} Agones resources checked against {os.path.normpath(reference)}")
else:
    print(f"note: no {os.path.normpath(reference)}; the Agones resources are not checked against their schemas")


# ---- the fleet's own rules ----------------------------------------------------
def flags(args):
    """--flag value pairs of a container's args (a flag with no value maps to True)."""
    out, i = {}, 0
    while i < len(args):
        a = str(args[i])
        if a.startswith("--"):
            if i + 1 < len(args) and not str(args[i + 1]).startswith("--"):
                out[a] = str(args[i + 1])
                i += 2
                continue
            out[a] = True
        i += 1
    return out


def containers(pod_spec):
    return pod_spec.get("containers", [])


help_text = subprocess.run([server, "--help"], capture_output=True, text=True).stdout
known_flags = set(re.findall(r"--[a-z][a-z-]*", help_text))

services = {d["metadata"]["name"]: d for _, d in of_kind("Service")}
registry_urls = set()
for svc in services.values():
    for p in svc["spec"].get("ports", []):
        registry_urls.add(f"redis://{svc['metadata']['name']}:{p['port']}")


def check_args(w, c):
    f = flags(c.get("args", []))
    for flag in f:
        if flag not in known_flags:
            fault(w, f"kriddle-server takes no {flag}")
    if "--registry" in f and f["--registry"] not in registry_urls:
        fault(w, f"--registry {f['--registry']} names no Service's port here")
    return f


fleets = of_kind("Fleet")
if len(fleets) < 2:
    fault("deploy/agones", f"{len(fleets)} Fleets; one per region, at least two")
clusters = {}
for n, d in fleets:
    w = where(n, d)
    gs = d["spec"]["template"]["spec"]
    label = d["spec"]["template"].get("metadata", {}).get("labels", {}).get("kriddle/cluster")
    if d["metadata"].get("labels", {}).get("kriddle/cluster") != label:
        fault(w, "the Fleet's cluster label and its game servers' differ")
    (c,) = [c for c in containers(gs["template"]["spec"]) if c.get("image", "").startswith("kriddle-server")] or [{}]
    f = check_args(w, c)
    if label is None or f.get("--cluster") != label:
        fault(w, f"cluster label {label} but --cluster {f.get('--cluster')}")
    if label in clusters:
        fault(w, f"cluster {label} also in {clusters[label]}")
    clusters[label] = w
    game = [p for p in gs.get("ports", []) if p.get("name") == "game"]
    if len(game) != 1 or game[0].get("portPolicy") != "Dynamic":
        fault(w, "wants one port named game with portPolicy Dynamic")
    elif str(game[0].get("containerPort")) != f.get("--port"):
        fault(w, f"game port {game[0].get('containerPort')} but the server listens on --port {f.get('--port')}")
    if "--registry" not in f:
        fault(w, "arenas that do not register are missing from the list")
    players = gs.get("counters", {}).get("players")
    if not players or str(players.get("capacity")) != f.get("--max-players"):
        fault(w, f"players counter {players} but --max-players {f.get('--max-players')}")
    for arg in c.get("args", []):
        if re.search(r"://[^/@\s]*:[^/@\s]*@", str(arg)):
            fault(w, "a password on the command line")

fleet_names = {d["metadata"]["name"] for _, d in fleets}
scaled = set()
for n, d in of_kind("FleetAutoscaler"):
    w, spec = where(n, d), d["spec"]
    if spec["fleetName"] not in fleet_names:
        fault(w, f"scales {spec['fleetName']}, which is no Fleet here")
    scaled.add(spec["fleetName"])
    pol = spec["policy"]
    if pol.get("type") != "Counter" or pol.get("counter", {}).get("key") != "players":
        fault(w, "wants a Counter policy on the players counter")
    else:
        ctr = pol["counter"]
        if not isinstance(ctr["bufferSize"], int) or not 0 < ctr["bufferSize"] <= ctr["maxCapacity"]:
            fault(w, "buffer of free slots not within the capacity")
for name in fleet_names - scaled:
    fault(name, "a Fleet without its FleetAutoscaler")

ds = of_kind("DaemonSet")
if len(ds) != 1:
    fault("deploy/agones", "wants one DaemonSet answering the ping probes")
for n, d in ds:
    w = where(n, d)
    (c,) = containers(d["spec"]["template"]["spec"])[:1] or [{}]
    f = check_args(w, c)
    if f.get("--ping-only") is not True:
        fault(w, "the node's ping answerer runs --ping-only")
    ping = [p for p in c.get("ports", []) if p.get("hostPort") == 81]
    if len(ping) != 1 or str(ping[0].get("containerPort")) != f.get("--ping-port"):
        fault(w, "host port 81 must reach the --ping-port it listens on")

for kind in ("Deployment", "DaemonSet"):
    for n, d in of_kind(kind):
        sel = d["spec"]["selector"]["matchLabels"]
        labels = d["spec"]["template"]["metadata"]["labels"]
        if any(labels.get(k) != v for k, v in sel.items()):
            fault(where(n, d), "its selector does not match its pods")

lists = []
for n, d in of_kind("Deployment"):
    for c in containers(d["spec"]["template"]["spec"]):
        if c.get("image", "").startswith("kriddle-server"):
            f = check_args(where(n, d), c)
            if f.get("--list-only") is True:
                lists.append((n, d, c, f))
if len(lists) != 1:
    fault("deploy/agones", "wants one list server Deployment (--list-only)")
for n, d, c, f in lists:
    w = where(n, d)
    if "--registry" not in f:
        fault(w, "a list server without --registry lists nothing of the fleet")
    ports = {p.get("name"): p.get("containerPort") for p in c.get("ports", [])}
    if str(ports.get("http")) != f.get("--http-port"):
        fault(w, "its http port is not the --http-port it listens on")
    pod_labels = d["spec"]["template"]["metadata"]["labels"]
    reaching = [s for s in services.values()
                if s["spec"].get("selector") and all(pod_labels.get(k) == v for k, v in s["spec"]["selector"].items())]
    if not any(p.get("targetPort") in ("http", ports.get("http")) for s in reaching for p in s["spec"]["ports"]):
        fault(w, "no Service reaches its http port")

# ---- the image ------------------------------------------------------------------
with open(os.path.join(src, "deploy", "Dockerfile")) as f:
    dockerfile = f.read()
stages = re.split(r"^FROM ", dockerfile, flags=re.M)
if len(stages) < 3 or not all(s.startswith("debian:12") for s in stages[1:]):
    fault("Dockerfile", "wants two stages, both from debian:12")
else:
    slim = stages[-1]
    needed = re.findall(r"NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        subprocess.run(["readelf", "-d", server], capture_output=True, text=True).stdout)
    base = {"libc6", "libstdc++6", "libgcc-s1"}  # in every Debian image
    for lib in needed:
        if re.match(r"lib(a|ub|t|l)san\.", lib):
            continue  # a sanitizer build's runtime, not the image's
        out = subprocess.run(["dpkg", "-S", f"*/{lib}"], capture_output=True, text=True).stdout
        pkgs = {line.split(":")[0] for line in out.splitlines() if line}
        if pkgs and not pkgs & base and not any(re.search(rf"\b{re.escape(p)}\b", slim) for p in pkgs):
            fault("Dockerfile", f"the slim stage lacks {' or '.join(sorted(pkgs))} ({lib})")

# ---- rendering ------------------------------------------------------------------
if shutil.which("kubectl"):
    r = subprocess.run(["kubectl", "kustomize", deploy], capture_output=True, text=True)
    if r.returncode != 0:
        fault("kubectl kustomize", r.stderr.strip())
    else:
        rendered = [d for d in yaml.safe_load_all(r.stdout) if d]
        if len(rendered) != len(docs):
            fault("kubectl kustomize", f"{len(rendered)} resources rendered of {len(docs)}")
        for d in rendered:
            if d["kind"] != "Namespace" and d["metadata"].get("namespace") != kust.get("namespace"):
                fault("kubectl kustomize", f"{d['kind']}/{d['metadata']['name']} outside the namespace")
        print(f"kubectl kustomize: {len(rendered)} resources")
else:
    print("note: no kubectl here; the kustomization is not rendered")

for x in faults:
    print("FAULT " + x)
print(f"{len(docs)} manifests in {len(present)} files: " + ("ok" if not faults else f"{len(faults)} faults"))
sys.exit(1 if faults else 0)
