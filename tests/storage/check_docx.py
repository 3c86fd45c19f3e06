"""Reads a consent DOCX with Python's own ZIP and XML readers, independently of the writer.

Exits non-zero with the reason on the first fault; prints "ok" otherwise.
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"


def expect(condition, message):
    if not condition:
        sys.exit(message)


def main(path):
    with zipfile.ZipFile(path) as package:
        expect(package.testzip() is None, "damaged entry")
        infos = package.infolist()
        expect([i.filename for i in infos] == ["[Content_Types].xml", "_rels/.rels", "word/document.xml"],
               "entries: %r" % [i.filename for i in infos])
        expect(all(i.compress_type == zipfile.ZIP_DEFLATED for i in infos), "every entry deflated")
        parts = {i.filename: package.read(i.filename) for i in infos}

    for name, data in parts.items():
        expect(data.startswith(b'<?xml version="1.0" encoding="UTF-8"'), name + ": XML declaration")
        expect(re.search(rb">\s+<", data) is None, name + ": white space between elements")

    types = ET.fromstring(parts["[Content_Types].xml"])
    expect(types.tag == CT + "Types", "content types root")
    defaults = {d.get("Extension"): d.get("ContentType") for d in types.findall(CT + "Default")}
    expect(defaults == {"rels": "application/vnd.openxmlformats-package.relationships+xml",
                        "xml": "application/xml"}, "defaults %r" % defaults)
    overrides = {o.get("PartName"): o.get("ContentType") for o in types.findall(CT + "Override")}
    expect(overrides == {"/word/document.xml":
                         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
           "overrides %r" % overrides)

    rels = ET.fromstring(parts["_rels/.rels"]).findall(REL + "Relationship")
    expect(len(rels) == 1 and rels[0].get("Id") == "rId1" and rels[0].get("Target") == "word/document.xml"
           and rels[0].get("Type") ==
           "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument", "relationship")

    expect(b'standalone="yes"' in parts["word/document.xml"].split(b"?>")[0], "standalone document")
    body = ET.fromstring(parts["word/document.xml"]).find(W + "body")
    paragraphs = body.findall(W + "p")
    expect(len(paragraphs) == 18, "%d paragraphs" % len(paragraphs))
    texts, headings = [], []
    for p in paragraphs:
        runs = p.findall(W + "r")
        expect(len(runs) == 1, "one run per paragraph")
        t = runs[0].find(W + "t")
        expect(t.get(XML_SPACE) == "preserve", "xml:space preserve")
        texts.append(t.text)
        after = p.find(W + "pPr/" + W + "spacing").get(W + "after")
        props = runs[0].find(W + "rPr")
        if props is not None:
            expect(props.find(W + "b") is not None and props.find(W + "sz").get(W + "val") == "28", "heading format")
            expect(after == "180", "heading spacing")
            headings.append(t.text)
        else:
            expect(after == "100", "body spacing")
    expect(headings == ["Einwilligungserklärung zur Nutzung von Tavrino", "Zweck", "Verarbeitung und Speicherung",
                        "Freiwilligkeit und Widerruf", "Einwilligung"], "headings %r" % headings)
    expect([i for i, p in enumerate(paragraphs) if p.find(W + "r/" + W + "rPr") is not None] == [0, 3, 5, 9, 12],
           "heading positions")
    expect(texts[1] == "Sehr geehrte Patientin, sehr geehrter Patient,", "salutation")
    expect(texts[8] == "Es findet keine Nutzung Ihrer Daten zum Training von KI-Modellen statt.", "paragraph 9")
    expect(texts[14] == "Name: " + "_" * 48, "name line")
    expect(texts[15] == "Ort und Datum: " + "_" * 40, "place and date line")
    expect(texts[16] == "Unterschrift: " + "_" * 42, "signature line")
    expect(texts[17] == "Version: 1.0    Wirksam ab: 11.08.2026", "version line")
    expect("Microsoft" in texts[6] and "Apple" in texts[6], "outside companies named")

    section = list(body)[-1]
    expect(section.tag == W + "sectPr", "section properties last")
    size = section.find(W + "pgSz")
    expect((size.get(W + "w"), size.get(W + "h")) == ("11906", "16838"), "A4 portrait")
    margins = section.find(W + "pgMar")
    expect(all(margins.get(W + side) == "1440" for side in ("top", "right", "bottom", "left")), "margins")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
