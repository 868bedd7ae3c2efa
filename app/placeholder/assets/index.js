// Stands in for the web front end until its build is embedded: shows that the app serves its page.
const root = document.getElementById("root");
if (!root) throw new Error("missing #root");
const heading = document.createElement("h1");
heading.textContent = "Selk Vantle";
const line = document.createElement("p");
line.textContent = "The front end is not part of this build.";
root.append(heading, line);
