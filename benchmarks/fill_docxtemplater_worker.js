#!/usr/bin/env node
// docxtemplater's side of fill_engine_bench: one fill = read the template,
// load it (PizZip + Docxtemplater), render the values, DEFLATE the zip, write
// it. Stays warm in this process; every stdin line "fill" answers one line
// "ms <elapsed>", "quit" ends. The module folder comes from NODE_PATH.
'use strict';
const fs = require('fs');
const readline = require('readline');
const PizZip = require('pizzip');
const Docxtemplater = require('docxtemplater');

const [templatePath, valuesPath, outPath] = process.argv.slice(2);
const values = JSON.parse(fs.readFileSync(valuesPath, 'utf8'));

function fillOnce() {
    const start = process.hrtime.bigint();
    const zip = new PizZip(fs.readFileSync(templatePath));
    const doc = new Docxtemplater(zip, { paragraphLoop: true, linebreaks: true });
    doc.render(values);
    const out = doc.getZip().generate({ type: 'nodebuffer', compression: 'DEFLATE' });
    fs.writeFileSync(outPath, out, { mode: 0o600 });
    return Number(process.hrtime.bigint() - start) / 1e6;
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
    if (line.trim() === 'quit') {
        process.exit(0);
    }
    process.stdout.write(`ms ${fillOnce().toFixed(3)}\n`);
});
process.stdout.write('ready\n');
