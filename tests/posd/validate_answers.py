#!/usr/bin/env python3
"""Checks answers of the ticket service against its OpenAPI 3.1 document.

    validate_answers.py DOCUMENT ANSWERS.jsonl

Each line of ANSWERS is one answer as the tests received it:
{"method": "POST", "path": "/v1/sale", "status": 200,
 "contentType": "application/json; charset=utf-8", "body": "{...}"}.
The document's response for the path, method and status (or its "4XX"/"5XX"
range) must exist, must declare the answer's media type, and its schema
(JSON Schema 2020-12) must accept the body. A path the document does not
have is answered by its x-answers-beside-paths "404", a method a path does
not take by its "405". Prints every mismatch; exit
status 1 when there is one, 2 when the files cannot be read.
"""
import json
import sys

import yaml
from jsonschema import Draft202012Validator


def pointer(document, ref):
    """The object a local reference ("#/components/...") names."""
    if not ref.startswith("#/"):
        raise ValueError("only references within the document are used: " + ref)
    node = document
    for part in ref[2:].split("/"):
        node = node[part.replace("~1", "/").replace("~0", "~")]
    return node


def resolved(document, node, depth=0):
    """node with every $ref replaced by what it names (the document's
    schemas hold no cycles); a $ref beside other keywords becomes allOf."""
    if depth > 50:
        raise ValueError("references nested too deep")
    if isinstance(node, list):
        return [resolved(document, n, depth + 1) for n in node]
    if not isinstance(node, dict):
        return node
    if "$ref" in node:
        target = resolved(document, pointer(document, node["$ref"]), depth + 1)
        rest = {k: resolved(document, v, depth + 1) for k, v in node.items() if k != "$ref"}
        return {"allOf": [target, rest]} if rest else target
    return {k: resolved(document, v, depth + 1) for k, v in node.items()}


def response_of(document, method, path, status):
    """The response object the document gives for the answer, or a reason."""
    beside = document.get("x-answers-beside-paths", {})
    item = document.get("paths", {}).get(path)
    if item is None:
        response = beside.get("404")
        return (response, None) if status == 404 and response else (None, "no path %s in the document" % path)
    operation = item.get(method.lower())
    if operation is None:
        response = beside.get("405")
        if status == 405 and response:
            return response, None
        return None, "%s %s is not in the document" % (method, path)
    responses = operation.get("responses", {})
    for key in (str(status), str(status)[0] + "XX", "default"):
        if key in responses:
            return responses[key], None
    return None, "%s %s does not declare status %d" % (method, path, status)


def check(document, answer):
    """The mismatches of one answer (an empty list when it matches)."""
    method, path, status = answer["method"], answer["path"].split("?")[0], answer["status"]
    response, why = response_of(document, method, path, status)
    if response is None:
        return [why]
    response = resolved(document, response)
    media = answer.get("contentType", "").split(";")[0].strip().lower()
    content = response.get("content", {})
    if not content:
        return [] if not answer.get("body") else ["status %d declares no body, but one came" % status]
    if media not in content:
        return ["status %d declares %s, not %s" % (status, ", ".join(content), media or "no content type")]
    schema = content[media].get("schema", {})
    try:
        body = json.loads(answer.get("body", ""))
    except ValueError:
        return ["the body is no JSON: %r" % answer.get("body", "")[:200]]
    errors = sorted(Draft202012Validator(schema).iter_errors(body), key=lambda e: list(e.absolute_path))
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(body)", e.message) for e in errors]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            document = yaml.safe_load(f)
        with open(argv[2], encoding="utf-8") as f:
            answers = [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError, yaml.YAMLError) as e:
        print("cannot read: %s" % e, file=sys.stderr)
        return 2
    if not str(document.get("openapi", "")).startswith("3.1"):
        print("the document is not OpenAPI 3.1", file=sys.stderr)
        return 2
    Draft202012Validator.check_schema({"$defs": resolved(document, document.get("components", {}).get("schemas", {}))})
    failed = 0
    for answer in answers:
        for problem in check(document, answer):
            failed += 1
            print("%s %s -> %d: %s\n    %s" % (answer["method"], answer["path"], answer["status"], problem,
                                            answer.get("body", "")[:300]))
    print("%d answers checked, %d mismatches" % (len(answers), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
