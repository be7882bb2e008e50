// Runs a polkit rules file the way polkitd does (each addRule function in turn, for one action
// and one subject) and checks its answers against a table: exactly the power-off actions are
// granted, exactly to the service's user; every other question is left to the other rules.
//   node polkit_rule_check.js RULES_FILE
"use strict";
const fs = require("fs");
const vm = require("vm");

const file = process.argv[2];
const Result = {
    NO: "no", YES: "yes", AUTH_SELF: "auth_self", AUTH_SELF_KEEP: "auth_self_keep",
    AUTH_ADMIN: "auth_admin", AUTH_ADMIN_KEEP: "auth_admin_keep", NOT_HANDLED: null,
};
const rules = [];
const polkit = {
    Result,
    addRule: (rule) => rules.push(rule),
    addAdminRule: () => {},
    log: () => {},
    spawn: () => { throw new Error("the rule runs a program"); },
};
vm.runInNewContext(fs.readFileSync(file, "utf8"), { polkit }, { filename: file });
if (rules.length === 0) {
    console.log(`FAIL: ${file} adds no rule`);
    process.exit(1);
}

function subjectOf(user, groups) {
    return {
        user, groups, pid: 4242, session: "", seat: "", local: false, active: false,
        isInGroup: (g) => groups.includes(g), isInNetGroup: () => false,
    };
}
function actionOf(id) {
    return { id, lookup: () => undefined };
}
// polkitd takes the first answer that is not "not handled".
function answer(actionId, subject) {
    for (const rule of rules) {
        const result = rule(actionOf(actionId), subject);
        if (result !== undefined && result !== null) return result;
    }
    return null;
}

const granted = [
    "org.freedesktop.login1.power-off",
    "org.freedesktop.login1.power-off-multiple-sessions",
    "org.freedesktop.login1.power-off-ignore-inhibit",
];
const others = [
    "org.freedesktop.login1.reboot",
    "org.freedesktop.login1.reboot-multiple-sessions",
    "org.freedesktop.login1.halt",
    "org.freedesktop.login1.suspend",
    "org.freedesktop.login1.hibernate",
    "org.freedesktop.login1.set-wall-message",
    "org.freedesktop.login1.power-off-other",
    "org.freedesktop.systemd1.manage-units",
    "org.freedesktop.policykit.exec",
];
const subjects = [
    ["_tarn", ["_tarn", "dialout", "lp"], true],
    ["tarn", ["tarn"], false],
    ["root", ["root"], false],
    ["operator", ["operator", "_tarn", "sudo"], false],
    ["nobody", ["nogroup"], false],
];
let failures = 0;
for (const [user, groups, isService] of subjects) {
    for (const id of granted.concat(others)) {
        const expected = isService && granted.includes(id) ? Result.YES : null;
        const got = answer(id, subjectOf(user, groups));
        if (got !== expected) {
            console.log(`FAIL: ${user} asking for ${id}: ${got} instead of ${expected}`);
            failures++;
        }
    }
}
if (failures) process.exit(1);
console.log(`${file}: the power-off actions for _tarn, nothing else`);
