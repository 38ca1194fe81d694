"""A text reads the same on a machine set to any time zone and from any
thread: the machine's own zone name is refused like any other, and reading
dates leaves the process's warning filters as they were."""
import json
import os
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

from zelkor_libs.transformers.date_time import clock_parts

UTC_TEXTS = ["Thu, 05 Mar 2020 11:58:00 GMT", "2020-03-05 11:58 UTC",
             "2020-03-05 11:58:00.000000001 GMT", "2020-03-05 11:58:00.000000001 UTC"]
TEXTS = UTC_TEXTS + ["2020-07-05 11:58 BST",
                     "2020-03-05 11:58 CET", "2020-03-05 11:58 EST", "2020-03-05 11:58 JST",
                     "2020-03-05 11:58 IST"]

READ_EVERY_TEXT = """
import json, sys
import numpy as np
from zelkor_libs.transformers.date_time import clock_parts
from zelkor_libs.detectors.date_time.calendar_sniffer import DateDatasetDetector

def outcome(text):
    x = np.array([text, "2020-03-06 10:00 +00:00"], dtype=object)
    try:
        read = clock_parts.TimestampExtractTransformer(0).func(x).tolist()
    except Exception as e:
        read = f"{type(e).__name__}: {e}"
    detector = DateDatasetDetector(x.reshape(-1, 1), None)
    detector.detect()
    return [read, detector.get_date_columns_indices()]

def warned(text):
    import logging
    records = []
    handler = logging.Handler()
    handler.emit = records.append
    logging.getLogger().addHandler(handler)
    x = np.array([[text], ["2020-03-06 10:00"]], dtype=object)  # an offset beside none
    DateDatasetDetector(x, None).detect()
    return [r.getMessage() for r in records]

print(json.dumps([[outcome(t) for t in json.loads(sys.argv[1])], warned(json.loads(sys.argv[1])[0])]))
"""


def read_under(zone):
    env = dict(os.environ, TZ=zone)
    done = subprocess.run([sys.executable, "-c", READ_EVERY_TEXT, json.dumps(TEXTS)], env=env,
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def test_zone_names_read_alike_on_a_machine_set_to_any_zone():
    here, warned = read_under("UTC")
    assert len(warned) == 1 and "lack a UTC offset" in warned[0]
    # UTC and GMT are UTC, to the nanosecond; every other name is refused
    # and no date column
    day = [1583488800 * 10 ** 9]
    assert here[0] == here[1] == [[1583409480 * 10 ** 9] + day, [0]]
    assert here[2] == here[3] == [[1583409480 * 10 ** 9 + 1] + day, [0]]
    for (read, found), text in zip(here[len(UTC_TEXTS):], TEXTS[len(UTC_TEXTS):]):
        zone = text.rsplit(" ", 1)[1]
        assert read == f'ValueError: Parsed string "{text}" included an unrecognized timezone "{zone}".'
        assert found == []
    for zone in ["Europe/London", "Europe/Berlin", "America/New_York", "Asia/Tokyo",
                 "Asia/Kolkata"]:
        assert read_under(zone) == [here, warned], zone


def test_reading_in_threads_leaves_the_warning_filters_as_they_were():
    filters = list(warnings.filters)
    refused, errors = [], []

    def read():
        try:
            for _ in range(20):
                x = np.array(["Mar 5 2020 11:58 +01:00", "2020-03-05 11:58 +02:00",
                              "13/01/2020 10:00 +00:00"], dtype=object)  # several zones
                clock_parts.HourExtractTransformer(0).func(x)
                try:
                    clock_parts.HourExtractTransformer(0).func(
                        np.array(["2020-03-05 11:58 EST"], dtype=object))
                except ValueError:
                    refused.append(True)
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=read) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == [] and len(refused) == 8 * 20  # refused in every thread
    assert warnings.filters == filters
    with pytest.warns(UserWarning, match="the caller's own"):
        warnings.warn("the caller's own")
