// Runs the Khronos glTF-Validator over the files named on the command line
// and prints one line per file, then every error and warning. Exits 1 when
// any file has an error or a warning, 2 when it cannot run.
// Usage: node validate.js VALIDATOR_PREFIX FILE...
const fs = require('fs');
const path = require('path');

const [prefix, ...files] = process.argv.slice(2);
let validator;
try {
  validator = require(path.join(prefix, 'node_modules', 'gltf-validator'));
} catch (e) {
  console.error(`cannot load gltf-validator from ${prefix}: ${e.message}`);
  process.exit(2);
}

(async () => {
  let bad = 0;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: path.basename(file),
      maxIssues: 0,
      externalResourceFunction: (uri) => new Promise((resolve, reject) =>
        fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)),
                    (err, data) => err ? reject(err.toString()) : resolve(data))),
    });
    const issues = report.issues;
    console.log(`${path.basename(file)}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ${issues.numInfos} infos`);
    for (const m of issues.messages)
      if (m.severity <= 1)
        console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
    if (issues.numErrors || issues.numWarnings)
      bad++;
  }
  console.log(`validator: ${files.length - bad} clean, ${bad} with errors or warnings`);
  process.exit(bad ? 1 : 0);
})().catch((e) => { console.error(e); process.exit(2); });
