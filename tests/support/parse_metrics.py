"""Reads a Prometheus text exposition on standard input and prints what Prometheus's own Python
client parser makes of it, as JSON: one object per family with its type, help and samples (each
value as Python's float text, so +Inf stays readable). Exits 1 with the parser's complaint on
standard error when the text does not parse."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

try:
    families = [
        {
            "name": family.name,
            "type": family.type,
            "help": family.documentation,
            "samples": [
                {"name": s.name, "labels": s.labels, "value": repr(float(s.value))}
                for s in family.samples
            ],
        }
        for family in text_string_to_metric_families(sys.stdin.read())
    ]
except Exception as error:  # the parser raises ValueError and others on bad text
    print(f"{type(error).__name__}: {error}", file=sys.stderr)
    sys.exit(1)
json.dump(families, sys.stdout)
