#!/usr/bin/env node
// verify.js <file.xml> [IdAttributeName] [trusted-cert.pem]
// Verifies every ds:Signature of the file with the certificate of its own KeyInfo (or the PEM
// given), independently of xmlsec. Exit 0: all verify; 1: one fails (reason on stderr); 2: usage.
"use strict";
const fs = require("fs");
const { SignedXml } = require("xml-crypto");
const { DOMParser } = require("@xmldom/xmldom");
const xpath = require("xpath");

const [file, idAttr = "Id", certFile] = process.argv.slice(2);
if (!file) {
  console.error("usage: verify.js <file.xml> [IdAttributeName] [cert.pem]");
  process.exit(2);
}
const xml = fs.readFileSync(file, "utf8");
const doc = new DOMParser().parseFromString(xml, "text/xml");
const sigs = xpath.select(
  "//*[local-name(.)='Signature' and namespace-uri(.)='http://www.w3.org/2000/09/xmldsig#']", doc);
if (!sigs.length) {
  console.error("no Signature element");
  process.exit(1);
}
for (const node of sigs) {
  const opts = { idAttributes: [idAttr] };
  if (certFile) opts.publicCert = fs.readFileSync(certFile);
  else opts.getCertFromKeyInfo = SignedXml.getCertFromKeyInfo;
  const sig = new SignedXml(opts);
  sig.loadSignature(node);
  let ok = false;
  try {
    ok = sig.checkSignature(xml);
  } catch (e) {
    console.error(String(e && e.message ? e.message : e));
    process.exit(1);
  }
  if (!ok) {
    console.error("signature does not verify");
    process.exit(1);
  }
}
console.log("OK " + sigs.length);
