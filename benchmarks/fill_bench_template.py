#!/usr/bin/env python3
"""Writes one contract-like test template in three forms, plus its values.

    fill_bench_template.py OUTDIR [SCALE]

SCALE (default 1) multiplies the size of the body text; the markers stay the same.

OUTDIR/template.docx      markers "&Поле01".."&Поле50" (Ormena)
OUTDIR/template.odt       the same text as OpenDocument (Ormena)
OUTDIR/template_tags.docx the same document with "{Поле01}" tags (docxtemplater)
OUTDIR/values.json        [{"find": "&Поле01", "replace": "..."}, ...] in list order
OUTDIR/tag_values.json    {"Поле01": "...", ...}
OUTDIR/manifest.json      how often each marker occurs, which are split, sizes

Standard library only; deterministic (fixed seed).
"""
import json
import os
import random
import sys
import zipfile
from xml.sax.saxutils import escape

N_FIELDS = 50
N_OCCURRENCES = 137          # in all: header + tables + body
N_TABLE_CELLS = 30           # marker occurrences inside table cells
SPLIT_FIELDS = [7, 15, 23, 38, 46]   # one occurrence each split "&По" | bold "ле07"
CASE_VARIANTS = {12: "&поле12", 29: "&ПОЛЕ29", 33: "&пОЛЕ33"}  # one occurrence each
TARGET_DOCUMENT_XML = 220 * 1024

SENTENCES = [
    "Исполнитель обязуется оказать Заказчику услуги, указанные в настоящем договоре, а Заказчик обязуется принять и оплатить эти услуги в порядке и сроки, установленные договором.",
    "Стороны договорились, что все изменения и дополнения к настоящему договору действительны лишь при условии, что они совершены в письменной форме и подписаны уполномоченными представителями сторон.",
    "Оплата производится путём перечисления денежных средств на расчётный счёт Исполнителя в течение десяти банковских дней с момента подписания акта сдачи-приёмки оказанных услуг.",
    "В случае нарушения сроков оплаты Заказчик уплачивает Исполнителю пеню в размере одной десятой процента от неоплаченной суммы за каждый день просрочки.",
    "Стороны освобождаются от ответственности за частичное или полное неисполнение обязательств по настоящему договору, если это неисполнение явилось следствием обстоятельств непреодолимой силы.",
    "Все споры и разногласия, которые могут возникнуть между сторонами, будут разрешаться путём переговоров, а при недостижении согласия — в арбитражном суде по месту нахождения ответчика.",
    "Настоящий договор составлен в двух экземплярах, имеющих одинаковую юридическую силу, по одному экземпляру для каждой из сторон.",
    "Исполнитель вправе привлекать к исполнению своих обязательств третьих лиц, оставаясь ответственным перед Заказчиком за результаты их работы.",
    "Заказчик обязан своевременно предоставлять Исполнителю сведения и документы, необходимые для надлежащего оказания услуг, и обеспечивать доступ его представителей на объект.",
    "Сторона, для которой создалась невозможность исполнения обязательств, обязана в пятидневный срок письменно известить другую сторону о наступлении и прекращении таких обстоятельств.",
    "Приёмка оказанных услуг оформляется актом, который Заказчик подписывает в течение пяти рабочих дней либо направляет мотивированный отказ от его подписания.",
    "Сведения, составляющие коммерческую тайну сторон, не подлежат разглашению третьим лицам без письменного согласия другой стороны в течение трёх лет после окончания срока действия договора.",
]

SECTIONS = [
    "ПРЕДМЕТ ДОГОВОРА", "ПРАВА И ОБЯЗАННОСТИ СТОРОН", "СТОИМОСТЬ УСЛУГ И ПОРЯДОК РАСЧЁТОВ",
    "ПОРЯДОК СДАЧИ И ПРИЁМКИ УСЛУГ", "ОТВЕТСТВЕННОСТЬ СТОРОН", "ОБСТОЯТЕЛЬСТВА НЕПРЕОДОЛИМОЙ СИЛЫ",
    "КОНФИДЕНЦИАЛЬНОСТЬ", "ПОРЯДОК РАЗРЕШЕНИЯ СПОРОВ", "СРОК ДЕЙСТВИЯ ДОГОВОРА", "ЗАКЛЮЧИТЕЛЬНЫЕ ПОЛОЖЕНИЯ",
]

VALUE_BASES = [
    "Общество с ограниченной ответственностью «Северный ветер & партнёры»",
    "Иванов Пётр Сергеевич", "г. Вологда, ул. Ленина, д. 14, кв. 7", "12 марта 2024 г.",
    "1 250 000 (один миллион двести пятьдесят тысяч) рублей 00 копеек", "7701234567",
    "40702810900000012345", "ПАО «Сбербанк» <Вологодское отделение>", "генеральный директор",
    "на основании Устава", "поставка оборудования \"под ключ\"", "тридцать календарных дней",
]


def field(i):
    return "Поле%02d" % i


def value_of(i):
    return "%s (п.%02d)" % (VALUE_BASES[(i - 1) % len(VALUE_BASES)], i)


def plan_occurrences(rng):
    """Returns a list of (field, where, split, variant) for every occurrence."""
    counts = {i: 1 for i in range(1, N_FIELDS + 1)}
    for _ in range(N_OCCURRENCES - N_FIELDS):
        counts[rng.randint(1, N_FIELDS)] += 1
    fields = [i for i in counts for _ in range(counts[i])]
    rng.shuffle(fields)
    # the header holds field 1 once
    fields.remove(1)
    occurrences = [(1, "header")]
    table = fields[:N_TABLE_CELLS]
    body = fields[N_TABLE_CELLS:]
    occurrences += [(f, "table") for f in table] + [(f, "body") for f in body]
    result = []
    split_left = set(SPLIT_FIELDS)
    variant_left = set(CASE_VARIANTS)
    for f, where in occurrences:
        split = where != "header" and f in split_left
        if split:
            split_left.discard(f)
        variant = where != "header" and not split and f in variant_left
        if variant:
            variant_left.discard(f)
        result.append((f, where, split, variant))
    assert not split_left and not variant_left, (split_left, variant_left)
    return result, counts


# ---------------------------------------------------------------- docx writer
W_NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
RPR = ('<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman"/>'
       '<w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="ru-RU"/></w:rPr>')
RPR_BOLD = ('<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:cs="Times New Roman"/>'
            '<w:b/><w:bCs/><w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="ru-RU"/></w:rPr>')
PPR = '<w:pPr><w:spacing w:after="120" w:line="276" w:lineRule="auto"/><w:ind w:firstLine="567"/><w:jc w:val="both"/></w:pPr>'
PPR_HEAD = '<w:pPr><w:keepNext/><w:spacing w:before="240" w:after="120"/><w:jc w:val="center"/></w:pPr>'


class Rsid:
    def __init__(self, rng):
        self.rng = rng

    def __call__(self):
        return "%08X" % self.rng.getrandbits(32)


def docx_run(text, bold=False, rsid=None):
    r = '<w:r w:rsidRPr="%s">' % rsid() if rsid else "<w:r>"
    return r + (RPR_BOLD if bold else RPR) + '<w:t xml:space="preserve">' + escape(text) + "</w:t></w:r>"


class Pieces:
    """A paragraph as a list of (text, bold) pieces, markers included."""

    def __init__(self, style):
        self.style = style
        self.pieces = []

    def text(self, t, bold=False):
        self.pieces.append((t, bold))

    def marker(self, f, split, variant, tags):
        if tags:
            name = field(f)
            if split:
                self.pieces.append(("{" + name[:2], False))
                self.pieces.append((name[2:] + "}", True))
            else:
                self.pieces.append(("{" + name + "}", False))
        else:
            m = CASE_VARIANTS[f] if variant else "&" + field(f)
            if split:
                self.pieces.append((m[:3], False))     # "&По"
                self.pieces.append((m[3:], True))      # "ле07"
            else:
                self.pieces.append((m, False))


def docx_paragraph(p, rsid):
    ppr = PPR_HEAD if p.style == "head" else PPR
    runs = "".join(docx_run(t, b or p.style == "head", rsid) for t, b in p.pieces)
    return '<w:p w:rsidR="%s" w:rsidRDefault="%s">%s%s</w:p>' % (rsid(), rsid(), ppr, runs)


def docx_table(rows, rsid):
    out = ['<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="9571" w:type="dxa"/>'
           '<w:tblBorders><w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
           '<w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
           '<w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
           '<w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
           '<w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/>'
           '<w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/></w:tblBorders>'
           '<w:tblLook w:val="04A0"/></w:tblPr><w:tblGrid><w:gridCol w:w="3190"/><w:gridCol w:w="3190"/>'
           '<w:gridCol w:w="3191"/></w:tblGrid>']
    for row in rows:
        out.append("<w:tr>")
        for cell in row:
            out.append('<w:tc><w:tcPr><w:tcW w:w="3190" w:type="dxa"/></w:tcPr>%s</w:tc>' % docx_paragraph(cell, rsid))
        out.append("</w:tr>")
    out.append("</w:tbl>")
    return "".join(out)


def write_docx(path, blocks, header, rng):
    rsid = Rsid(rng)
    body = []
    for kind, content in blocks:
        body.append(docx_paragraph(content, rsid) if kind == "p" else docx_table(content, rsid))
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document %s><w:body>%s'
                '<w:sectPr><w:headerReference w:type="default" r:id="rId3"/><w:pgSz w:w="11906" w:h="16838"/>'
                '<w:pgMar w:top="1134" w:right="850" w:bottom="1134" w:left="1701" w:header="708" w:footer="708" w:gutter="0"/>'
                '</w:sectPr></w:body></w:document>' % (W_NS, "".join(body)))
    hdr = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:hdr %s>%s</w:hdr>'
           % (W_NS, docx_paragraph(header, rsid)))
    content_types = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
        '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>'
        '<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>'
        '<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>'
        '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
        '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>'
        '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
            '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>'
            '</Relationships>')
    doc_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>'
                '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" Target="header1.xml"/>'
                '</Relationships>')
    styles = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:styles %s>'
              '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman"/>'
              '<w:sz w:val="24"/><w:lang w:val="ru-RU"/></w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>'
              '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
              '<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/></w:style>'
              '</w:styles>' % W_NS)
    settings = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:settings %s>'
                '<w:defaultTabStop w:val="708"/><w:characterSpacingControl w:val="doNotCompress"/></w:settings>' % W_NS)
    core = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Договор</dc:title></cp:coreProperties>')
    app = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
           '<Application>perf generator</Application></Properties>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)
        z.writestr("word/_rels/document.xml.rels", doc_rels)
        z.writestr("word/styles.xml", styles)
        z.writestr("word/settings.xml", settings)
        z.writestr("word/header1.xml", hdr)
        z.writestr("docProps/core.xml", core)
        z.writestr("docProps/app.xml", app)
    return len(document.encode("utf-8"))


# ----------------------------------------------------------------- odt writer
ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2"')


def odt_paragraph(p):
    parts = []
    for t, b in p.pieces:
        parts.append('<text:span text:style-name="T1">%s</text:span>' % escape(t) if b else escape(t))
    style = "P2" if p.style == "head" else "P1"
    return '<text:p text:style-name="%s">%s</text:p>' % (style, "".join(parts))


def write_odt(path, blocks, header):
    body = []
    for n, (kind, content) in enumerate(blocks):
        if kind == "p":
            body.append(odt_paragraph(content))
        else:
            body.append('<table:table table:name="Таблица%d"><table:table-column table:number-columns-repeated="3"/>' % n)
            for row in content:
                body.append("<table:table-row>%s</table:table-row>" % "".join(
                    '<table:table-cell office:value-type="string">%s</table:table-cell>' % odt_paragraph(c) for c in row))
            body.append("</table:table>")
    content = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s>'
               '<office:automatic-styles>'
               '<style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:text-align="justify" fo:text-indent="1cm" fo:margin-bottom="0.2cm"/></style:style>'
               '<style:style style:name="P2" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-weight="bold"/></style:style>'
               '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'
               '</office:automatic-styles><office:body><office:text>%s</office:text></office:body></office:document-content>'
               % (ODF_NS, "".join(body)))
    styles = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-styles %s>'
              '<office:styles><style:default-style style:family="paragraph"><style:text-properties style:font-name="Times New Roman" fo:font-size="12pt" fo:language="ru" fo:country="RU"/></style:default-style></office:styles>'
              '<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-left="3cm" fo:margin-right="1.5cm" fo:margin-top="2cm" fo:margin-bottom="2cm"/></style:page-layout></office:automatic-styles>'
              '<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"><style:header>%s</style:header></style:master-page></office:master-styles>'
              '</office:document-styles>' % (ODF_NS, odt_paragraph(header)))
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", manifest)
        z.writestr("content.xml", content)
        z.writestr("styles.xml", styles)


# ------------------------------------------------------------------ document
def build(tags, occurrences, n_filler, rng):
    """Blocks of the document: ("p", Pieces) or ("t", rows of Pieces)."""
    body_occ = [o for o in occurrences if o[1] == "body"]
    table_occ = [o for o in occurrences if o[1] == "table"]
    header = Pieces("p")
    header.text("Договор № ")
    f, _, split, variant = occurrences[0]
    header.marker(f, split, variant, tags)
    header.text(" — экземпляр для служебного пользования")

    blocks = []
    title = Pieces("head")
    title.text("ДОГОВОР ВОЗМЕЗДНОГО ОКАЗАНИЯ УСЛУГ")
    blocks.append(("p", title))
    # body paragraphs: n_filler of them, markers spread evenly
    marker_at = {}
    for k, occ in enumerate(body_occ):
        marker_at.setdefault(int(k * n_filler / len(body_occ)), []).append(occ)
    section = 0
    per_section = max(1, n_filler // len(SECTIONS))
    tables_at = {n_filler // 3: table_occ[:15], (2 * n_filler) // 3: table_occ[15:]}
    for i in range(n_filler):
        if i % per_section == 0 and section < len(SECTIONS):
            h = Pieces("head")
            h.text("%d. %s" % (section + 1, SECTIONS[section]))
            blocks.append(("p", h))
            section += 1
        p = Pieces("p")
        p.text("%d.%d. " % (section, i % per_section + 1))
        sentences = [SENTENCES[(i * 7 + j) % len(SENTENCES)] for j in range(2)]
        p.text(sentences[0] + " ")
        for occ in marker_at.get(i, []):
            p.text("Для целей настоящего пункта применяется значение ")
            p.marker(occ[0], occ[2], occ[3], tags)
            p.text(", согласованное сторонами. ")
        p.text(sentences[1])
        blocks.append(("p", p))
        if i in tables_at:
            cells = tables_at[i]
            rows = []
            hdr = []
            for name in ("Наименование", "Значение", "Примечание"):
                c = Pieces("head")
                c.text(name)
                hdr.append(c)
            rows.append(hdr)
            for r in range(0, len(cells), 3):
                row = []
                for occ in cells[r:r + 3]:
                    c = Pieces("p")
                    c.text("Реквизит: ")
                    c.marker(occ[0], occ[2], occ[3], tags)
                    row.append(c)
                while len(row) < 3:
                    c = Pieces("p")
                    c.text("—")
                    row.append(c)
                rows.append(row)
            blocks.append(("t", rows))
    return blocks, header


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    scale = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    target = TARGET_DOCUMENT_XML * scale
    os.makedirs(out, exist_ok=True)
    occurrences, counts = plan_occurrences(random.Random(20240601))
    # find the number of body paragraphs that gives a document.xml of about 220 KB
    n = 100
    for _ in range(3):
        blocks, header = build(False, occurrences, n, random.Random(1))
        size = write_docx(os.path.join(out, "template.docx"), blocks, header, random.Random(2))
        n = max(60, int(n * target / size))
    blocks, header = build(False, occurrences, n, random.Random(1))
    size = write_docx(os.path.join(out, "template.docx"), blocks, header, random.Random(2))
    write_odt(os.path.join(out, "template.odt"), blocks, header)
    tblocks, theader = build(True, occurrences, n, random.Random(1))
    tsize = write_docx(os.path.join(out, "template_tags.docx"), tblocks, theader, random.Random(2))

    values = [{"find": "&" + field(i), "replace": value_of(i)} for i in range(1, N_FIELDS + 1)]
    for a in values:
        for b in values:
            assert a is b or a["replace"] not in b["replace"]
    with open(os.path.join(out, "values.json"), "w", encoding="utf-8") as fh:
        json.dump(values, fh, ensure_ascii=False, indent=1)
    with open(os.path.join(out, "tag_values.json"), "w", encoding="utf-8") as fh:
        json.dump({field(i): value_of(i) for i in range(1, N_FIELDS + 1)}, fh, ensure_ascii=False, indent=1)
    manifest = {
        "occurrences": len(occurrences),
        "in_header": sum(1 for o in occurrences if o[1] == "header"),
        "in_tables": sum(1 for o in occurrences if o[1] == "table"),
        "in_body": sum(1 for o in occurrences if o[1] == "body"),
        "split": ["&" + field(f) for f in SPLIT_FIELDS],
        "case_variants": list(CASE_VARIANTS.values()),
        "count_per_field": {"&" + field(i): counts[i] for i in counts},
        "expected_value_count": {value_of(i): counts[i] for i in counts},
        "body_paragraphs": n,
        "document_xml_bytes": size,
        "tags_document_xml_bytes": tsize,
    }
    with open(os.path.join(out, "manifest.json"), "w", encoding="utf-8") as fh:
        json.dump(manifest, fh, ensure_ascii=False, indent=1)
    print("template.docx document.xml %d bytes, %d occurrences of %d markers (%d header, %d tables, %d body), "
          "%d split, %d case variants; template_tags.docx document.xml %d bytes"
          % (size, len(occurrences), N_FIELDS, manifest["in_header"], manifest["in_tables"], manifest["in_body"],
             len(SPLIT_FIELDS), len(CASE_VARIANTS), tsize))


if __name__ == "__main__":
    main()
