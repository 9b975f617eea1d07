/*
 * Makes what an update test talks to: certificates, a local HTTPS server, signed release manifests
 * and the environment variables that point the program at them. The openssl tool and the python3
 * server run as child processes and exchange data with the test through files: routes and bodies
 * go to the server, its port and request log come back. The server starts with a certificate that
 * TestPki made, and its constructor returns only once the port is known, because update_env needs
 * it. A manifest is built as payload text, signed as bytes, then wrapped as a JSON string.
 */
#include "support/update_server.h"


#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/digest.h"
#include "core/text.h"
#include "support/process.h"
#include "support/temp.h"

namespace qmtest {

namespace {

using qm::fs::Path;
namespace json = qm::json;

// Debian's interpreter: the server needs nothing beyond its standard library.
const char* const python = "/usr/bin/python3";

// A certificate for `san`, signed by the authority in ca/ca_key.
TestPki::Cert issue(const Path& dir, const std::string& name, const std::string& san, const Path& ca,
                    const Path& ca_key)
{
    TestPki::Cert c{dir / (name + ".pem"), dir / (name + ".key")};
    Path csr = dir / (name + ".csr"), ext = dir / (name + ".ext");
    // Signing with openssl x509 -req does not carry extensions over from the request by default,
    // so they are supplied in a file at that step.
    write_text(ext, "subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    run_checked({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 c.key.string(), "-out", csr.string(), "-subj", "/CN=" + name});
    // The serial is derived from the name, in the range 2 to 1000001, so no serial file is needed
    // beside the authority.
    run_checked({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca.string(), "-CAkey", ca_key.string(),
                 "-set_serial", std::to_string(std::hash<std::string>{}(name) % 1000000 + 2), "-days", "2",
                 "-extfile", ext.string(), "-out", c.cert.string()});
    return c;
}

// Returns the certificate only. The key lies beside it as name.key, and TestPki's constructor
// rebuilds that path from the same name.
Path authority(const Path& dir, const std::string& name)
{
    Path cert = dir / (name + ".pem");
    run_checked({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", (dir / (name + ".key")).string(), "-out", cert.string(), "-days", "2", "-subj",
                 "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
    return cert;
}

}  // namespace

// An error or a state other than "busy" ends the polling. The limit counts the sleeps, not the
// time spent inside update_poll: 60000 allows 401 polls.
qm::Result<json::Value> poll_until_done(qm::UpdateJob& job, int limit_ms)
{
    for (int waited = 0; waited <= limit_ms; waited += 150) {
        auto r = qm::update_poll(job);
        if (!r.ok() || r->find("state")->as_string() != "busy")
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return qm::Error("the update job never answered");
}

std::string run_checked(const std::vector<std::string>& argv)
{
    Outcome o = run(argv);
    if (o.exit_code != 0)
        throw std::runtime_error(argv[0] + " " + (argv.size() > 1 ? argv[1] : "") + " failed: " + o.err);
    return o.out;
}

TestPki::TestPki(const Path& dir)
{
    qm::fs::create_directories(dir).value();
    ca = authority(dir, "Test-CA");
    other_ca = authority(dir, "Other-CA");
    good = issue(dir, "server", "IP:127.0.0.1", ca, dir / "Test-CA.key");
    // This certificate differs from the good one in its issuer and the next one in its host name,
    // so a test can tell which check refused it.
    unknown_issuer = issue(dir, "stranger", "IP:127.0.0.1", other_ca, dir / "Other-CA.key");
    wrong_name = issue(dir, "elsewhere", "DNS:updates.example", ca, dir / "Test-CA.key");
}

UpdateHost::UpdateHost(const TestPki::Cert& cert, const Path& dir) : dir_(dir)
{
    qm::fs::create_directories(dir_).value();
    // A folder used before holds an earlier server's port and requests.
    for (const char* name : {"port", "requests.log"})
        (void)qm::fs::remove_file(dir_ / name);
    // Written before the server starts, so that a request arriving before the first route is added
    // still finds a file to read.
    write_routes();
    Path port_file = dir_ / "port";
    Path script = Path(QM_SOURCE_DIR) / "tests" / "support" / "https_server.py";
    child_ = std::make_unique<Child>(std::vector<std::string>{python, script.string(), cert.cert.string(),
                                                              cert.key.string(), (dir_ / "routes.json").string(),
                                                              (dir_ / "requests.log").string(), port_file.string()});
    // Waits up to 1000 rounds of 10 ms, about 10 s. The port is chosen by the server, so its file
    // is the sign that it has started.
    for (int i = 0; i < 1000 && !port_; ++i) {
        std::string text = read_all(port_file);
        if (!text.empty())
            port_ = static_cast<uint16_t>(std::stoi(text));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A server that has exited will write no port, so its failure is reported without the full
        // wait.
        if (!child_->running())
            break;
    }
    // wait(0) ends a server that is still running and yields its error output for the message.
    if (!port_)
        throw std::runtime_error("the test's HTTPS server did not start: " + child_->wait(0).err);
}

// Defined here because Child is only declared in the header, and unique_ptr needs the complete
// type to destroy it. Destroying the Child stops the server.
UpdateHost::~UpdateHost() = default;

void UpdateHost::serve(const std::string& name, const std::string& body, json::Value extra)
{
    Path file = dir_ / ("body-" + std::to_string(++serial_));
    // The body goes to a new file, body-1 and so on, before the route naming it is published.
    // Serving a name again leaves the earlier body's file untouched.
    write_text(file, body);
    json::Value r = json::Value::object();
    r.set("body_file", file.string());
    for (auto& m : extra.members())
        r.set(m.first, m.second);
    route("/quiremark/" + name, std::move(r));
}

void UpdateHost::route(const std::string& path, json::Value r)
{
    auto& members = routes_.members();
    // Removes an earlier route for the same path, so the new one replaces it.
    std::erase_if(members, [&](const json::Member& m) { return m.first == path; });
    routes_.set(path, std::move(r));
    write_routes();
}

void UpdateHost::write_routes()
{
    // Whole or not at all: the server reads the file for every request.
    Path tmp = dir_ / "routes.json.tmp";
    write_text(tmp, json::write(routes_));
    qm::fs::move_replace(tmp, dir_ / "routes.json").value();
}

// The log holds one JSON value per line. A line that does not parse, such as one only partly
// written, is skipped, and a missing log gives an empty list.
std::vector<json::Value> UpdateHost::requests() const
{
    std::vector<json::Value> out;
    std::istringstream in(read_all(dir_ / "requests.log"));
    for (std::string line; std::getline(in, line);)
        if (auto v = json::parse(line); v.ok())
            out.push_back(std::move(v).value());
    return out;
}

// Each header is a pair of name and value in an array, so a header sent twice gives two values, in
// the order received.
std::vector<std::string> UpdateHost::header(const json::Value& request, const std::string& name)
{
    std::vector<std::string> out;
    if (const json::Value* hs = request.find("headers"))
        for (const auto& h : hs->items())
            if (qm::iequals_ascii(h.items()[0].as_string(), name))
                out.push_back(h.items()[1].as_string());
    return out;
}

std::vector<std::string> update_env(const UpdateHost& host, const TestPki& pki, const Path& public_key)
{
    return {"QUIREMARK_UPDATE_HOST=127.0.0.1", "QUIREMARK_UPDATE_PORT=" + std::to_string(host.port()),
            "QUIREMARK_UPDATE_CA=" + pki.ca.string(), "QUIREMARK_UPDATE_KEY=" + public_key.string(),
            "no_proxy=127.0.0.1", "NO_PROXY=127.0.0.1"};
}

void set_update_env(const UpdateHost& host, const TestPki& pki, const Path& public_key)
{
    for (const std::string& kv : update_env(host, pki, public_key)) {
        // Splits at the first '=', so a value may itself contain one. The last argument of setenv
        // replaces a value left by an earlier test.
        auto eq = kv.find('=');
        ::setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
}

void clear_update_env()
{
    // The no_proxy and NO_PROXY values put in place by set_update_env stay.
    for (const char* name : {"QUIREMARK_UPDATE_HOST", "QUIREMARK_UPDATE_PORT", "QUIREMARK_UPDATE_CA",
                             "QUIREMARK_UPDATE_KEY"})
        ::unsetenv(name);
}

SigningKey make_signing_key(const Path& dir, const std::string& name, int bits, const std::string& exponent)
{
    qm::fs::create_directories(dir).value();
    SigningKey k{dir / (name + "-private.pem"), dir / (name + "-public.pem")};
    run_checked({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits),
                 "-pkeyopt", "rsa_keygen_pubexp:" + exponent, "-out", k.private_pem.string()});
    run_checked({"openssl", "pkey", "-in", k.private_pem.string(), "-pubout", "-out", k.public_pem.string()});
    return k;
}

// Each call overwrites message.bin and signature.bin in the key's folder, so calls sharing that
// folder must not overlap. The signature is as long as the modulus: 3072 bits are 384 bytes, or
// 768 digits.
std::string sign_hex(const SigningKey& key, const std::string& message, const std::string& scheme)
{
    Path dir = key.private_pem.parent_path();
    Path msg = dir / "message.bin", sig = dir / "signature.bin";
    write_text(msg, message);
    std::vector<std::string> argv{"openssl", "dgst"};
    if (scheme == "pkcs1-sha1")
        argv.push_back("-sha1");
    else
        argv.push_back("-sha256");
    // PKCS #1 v1.5 is openssl's default padding for RSA, so only PSS needs options. Its 32-byte
    // salt equals the SHA-256 digest's length.
    if (scheme == "pss-sha256") {
        argv.insert(argv.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"});
    }
    argv.insert(argv.end(), {"-sign", key.private_pem.string(), "-out", sig.string(), msg.string()});
    run_checked(argv);
    return qm::hex_lower(read_all(sig));
}

// Assembled by hand because the signature covers exact bytes: member order and spacing must stay
// fixed. write_string does the quoting and escaping.
std::string release_payload(const std::string& version, const std::string& sha256, uint64_t size,
                            const std::string& notes)
{
    std::string out = "{\"schema\":1,\"product\":\"Quiremark\",\"version\":";
    json::write_string(out, version);
    out += ",\"sha256\":";
    json::write_string(out, sha256);
    out += ",\"size\":" + std::to_string(size) + ",\"notes\":";
    json::write_string(out, notes);
    return out + "}";
}

std::string envelope(const std::string& payload, const std::string& signature_hex)
{
    std::string out = "{\"payload\":";
    json::write_string(out, payload);
    out += ",\"signature\":";
    json::write_string(out, signature_hex);
    return out + "}";
}

// Digest and size are both taken from the same installer bytes, so they agree with each other.
std::string signed_manifest(const SigningKey& key, const std::string& version, const std::string& installer,
                            const std::string& notes)
{
    std::string payload = release_payload(version, qm::sha256_hex(installer), installer.size(), notes);
    return envelope(payload, sign_hex(key, payload));
}

// A file that does not exist gives an empty string, which the UpdateHost constructor relies on
// while it waits for the port.
std::string read_all(const Path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace qmtest
