"""Independent reckoning of the item analysis of one test, for the C++ tests.

Reads the work library with Python's sqlite3, takes the package texts with
zipfile, and computes every statistic with numpy and scipy (np.mean,
np.median, np.var/np.std with ddof=1, scipy.stats.pearsonr, np.unique).
Histograms follow the analysis' own binning rule (floor(v / max * 10),
clipped to 0..9), not numpy.histogram, whose last-edge handling differs.

Usage: analysis_oracle.py LIBRARY EXAM SETTINGS_JSON; prints the expected
document members as JSON (null for every statistic that must be missing).
"""
import io
import json
import math
import sqlite3
import sys
import zipfile

import numpy as np
from scipy import stats


def final(pending, reviewed):
    flag = pending if pending is not None else (0 if reviewed else 1)
    return flag == 0


def constant(values):
    return len(values) == 0 or bool(np.all(values == values[0]))


def num(v):
    if v is None:
        return None
    v = float(v)
    return None if math.isnan(v) else v


def bins(values, maximum):
    counts = [0] * 10
    for v in values:
        b = math.floor(v / maximum * 10)
        counts[min(max(b, 0), 9)] += 1
    return counts


def main():
    db, exam, settings = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    con = sqlite3.connect(db)
    (exam_model,) = con.execute("SELECT model_json FROM exams WHERE exam_id=?", (exam,)).fetchone()
    admins = sorted(
        a for (a,) in con.execute(
            "SELECT administration_id FROM administrations WHERE exam_id=?", (exam,))
        if con.execute("SELECT count(*) FROM question_results WHERE administration_id=?", (a,)).fetchone()[0])
    (own,) = con.execute("SELECT model_json FROM administrations WHERE administration_id=?", (admins[0],)).fetchone()
    model = json.loads(own or exam_model)
    items = sorted(model["questions"], key=lambda q: q["number"])
    for it in items:
        it["correct"] = sorted(it.get("correct", []))
        it["options"] = it.get("options", [])
        it["label"] = it.get("label", it.get("text", ""))
        it["topic"] = it.get("topic", "")
    package = con.execute("SELECT content FROM exam_files WHERE exam_id=? AND kind='package'", (exam,)).fetchone()
    if package:
        questions = json.loads(zipfile.ZipFile(io.BytesIO(package[0])).read("test.json"))["questions"]
        for it in items:
            match = [q for q in questions if q.get("number") == it["number"] and q.get("kind") == it["kind"]]
            if match:
                if not it["label"] and isinstance(match[0].get("text"), str):
                    it["label"] = match[0]["text"]
                if not it["topic"] and isinstance(match[0].get("topic"), str):
                    it["topic"] = match[0]["topic"]

    k = len(items)
    index = {it["number"]: j for j, it in enumerate(items)}
    attempts = []
    for a in admins:
        for (s,) in con.execute("SELECT student_id FROM administration_students WHERE administration_id=?", (a,)):
            attempts.append((a, s))
    attempts.sort()
    row_of = {key: i for i, key in enumerate(attempts)}
    R = len(attempts)
    scores = np.full((R, k), np.nan)
    answers = [[None] * k for _ in range(R)]
    for a in admins:
        for s, q, points, pending, reviewed, answer in con.execute(
                "SELECT student_id,question_number,points,pending,reviewed,detected_answer FROM question_results "
                "WHERE administration_id=?", (a,)):
            if final(pending, reviewed) and points is not None:
                scores[row_of[(a, s)], index[q]] = points
                answers[row_of[(a, s)]][index[q]] = answer

    complete = ~np.isnan(scores).any(axis=1)
    nC = int(complete.sum())
    X = scores[complete]
    totals = X.sum(axis=1)
    max_total = float(sum(it["max_points"] for it in items))
    threshold = settings["passingThreshold"]

    summary = {
        "nAttempts": R,
        "nStudents": len({s for _, s in attempts}),
        "nAdministrations": len(admins),
        "nCompleteCases": nC,
        "nExcluded": R - nC,
        "nItems": k,
        "maxTotalScore": max_total,
        "meanScore": num(np.mean(totals)) if nC else None,
        "meanPercent": num(np.mean(totals) * 100 / max_total) if nC else None,
        "medianScore": num(np.median(totals)) if nC else None,
        "minScore": num(np.min(totals)) if nC else None,
        "maxScoreObserved": num(np.max(totals)) if nC else None,
        "sampleStdDev": num(np.std(totals, ddof=1)) if nC >= 2 else None,
        "passingThreshold": threshold,
    }
    if threshold is None:
        summary.update(passCount=None, failCount=None, passRate=None)
    else:
        passed = int((totals >= threshold).sum())
        summary.update(passCount=passed, failCount=nC - passed, passRate=passed / nC if nC else None)
    alpha = None
    if k >= 2 and nC >= 2 and not constant(totals):
        alpha = k / (k - 1) * (1 - sum(np.var(X[:, j], ddof=1) for j in range(k)) / np.var(totals, ddof=1))
    summary["cronbachAlpha"] = num(alpha)
    summary["sem"] = num(math.sqrt((1 - alpha) * np.var(totals, ddof=1))) if alpha is not None and 0 <= alpha <= 1 else None

    out_items, p_values, topics = [], [], {}
    for j, it in enumerate(items):
        have = ~np.isnan(scores[:, j])
        used_mask = complete if settings["missingDataPolicy"] == "complete_cases" else have
        used = scores[used_mask, j]
        used_answers = [answers[i][j] for i in range(R) if used_mask[i]]
        x = X[:, j]
        rest = totals - x
        p = float(np.mean(used)) / it["max_points"] if len(used) else None
        if p is not None:
            p_values.append(p)

        def corr(y):
            if k < 2 or nC < 3 or constant(x) or constant(y):
                return None
            return float(stats.pearsonr(x, y)[0])

        values, counts = np.unique(used, return_counts=True)
        entry = {
            "itemId": it["number"], "label": it["label"], "topic": it["topic"], "type": it["kind"],
            "maxScore": float(it["max_points"]),
            "nObserved": int(have.sum()), "nMissing": R - int(have.sum()), "nUsed": len(used),
            "nForCorrelation": nC,
            "meanScore": num(np.mean(used)) if len(used) else None,
            "scoreStdDev": num(np.std(used, ddof=1)) if len(used) >= 2 else None,
            "pValue": p, "rit": corr(totals), "rir": corr(rest),
            "scoreDistribution": [[float(v), int(c)] for v, c in zip(values, counts)],
        }
        if it["kind"] in ("single", "multiple"):
            opts = it["options"]
            counts_by = {o: 0 for o in opts}
            none = invalid = 0
            for ans in used_answers:
                chars = list(ans)
                if not chars:
                    none += 1
                elif (it["kind"] == "single" and len(chars) > 1) or any(c not in opts for c in chars) \
                        or len(set(chars)) != len(chars):
                    invalid += 1
                else:
                    for c in chars:
                        counts_by[c] += 1
            valid = len(used) - invalid - none
            complete_answers = [answers[i][j] for i in range(R) if complete[i]]
            distractors = []
            for o in opts:
                chooser = np.array([a == o for a in complete_answers], dtype=bool) if it["kind"] == "single" \
                    else np.zeros(nC, dtype=bool)
                distractors.append({
                    "optionId": o, "count": counts_by[o],
                    "isCorrect": (o in it["correct"]) if it["correct"] else None,
                    "selectionRate": counts_by[o] / valid if valid else None,
                    "meanRestScore": num(np.mean(rest[chooser])) if chooser.any() else None,
                    "nRestScore": int(chooser.sum()),
                })
            entry.update(distractors=distractors, noSelectionCount=none, invalidChoiceCount=invalid)
        else:
            entry.update(distractors=[], noSelectionCount=0, invalidChoiceCount=0)
        out_items.append(entry)
        if it["topic"]:
            t = topics.setdefault(it["topic"], [0.0, 0.0, 0])
            t[0] += float(np.sum(x))
            t[1] += nC * it["max_points"]
            t[2] += 1

    result = {
        "summary": summary,
        "items": out_items,
        "distribution": bins(totals, max_total),
        "pDistribution": bins(p_values, 1.0),
        "topics": [{"topic": name, "earnedPoints": t[0], "possiblePoints": float(t[1]), "itemCount": t[2],
                    "nStudents": nC, "attainmentPercent": t[0] * 100 / t[1] if t[1] > 0 else None}
                   for name, t in sorted(topics.items(), key=lambda kv: kv[0].encode())],
        "administrationIds": admins,
    }
    print(json.dumps(result))


main()
