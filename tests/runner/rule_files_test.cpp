/*
 * Loads the three JSON rule files from the resources directory and checks both what the resulting
 * rules match and what they leave alone. The tests go through load, which hands the bytes from
 * readFile to the rule type's init and gives an empty optional when either step fails. The first
 * three tests pair entries that must match with near misses that must not, so a rule made too wide
 * fails just as one made too narrow does. The last test covers absent and halved files, then
 * checks that a field is treated as secret when no labels could be loaded. The tests share only
 * the constant resources path, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/temp_dir.h"
#include "runner/blocked_apps.h"
#include "runner/blocked_sites.h"
#include "runner/flatten.h"
#include "runner/secret_labels.h"
#include "support/unicode.h"

namespace tovi {
namespace {

namespace fs = std::filesystem;

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const fs::path& path) {
  // Binary mode keeps the bytes as they are on disk, with no line-ending translation, so the size
  // used later to halve a file is its real size.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // Copies the whole stream buffer in one step. An empty file inserts nothing and sets the fail
  // bit on out, but str() still returns an empty string, so an empty file reaches init as "" and
  // isn't mistaken for an unreadable one.
  out << in.rdbuf();
  return out.str();
}

// Works for any rule type whose static init takes the file's text and returns an optional of that
// type. An unreadable file and rejected contents both come back as nullopt, so a caller can't tell
// the two apart from the result.
template <class Rules>
std::optional<Rules> load(const fs::path& path) {
  std::optional<std::string> data = readFile(path);
  // init runs only when there are bytes to give it; a missing file never reaches the parser.
  return data ? Rules::init(*data) : std::nullopt;
}

// The directory comes from a macro, so it is fixed when the test is compiled and not looked up at
// run time.
const fs::path resources = TOVI_RESOURCES_DIR;

TEST(RuleFilesTest, ShippedBlockedApps) {
  auto apps = load<BlockedApps>(resources / "blocked-apps.json");
  // An assertion and not an expectation: the loops below dereference apps, which is undefined on
  // an empty optional.
  ASSERT_TRUE(apps);
  for (const char* id : {
           "com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable", "com.apple.systempreferences",
           "com.apple.keychainaccess", "com.apple.Passwords", "com.apple.dt.Xcode", "com.microsoft.VSCode",
           "com.jetbrains.intellij", "com.sublimetext.4", "com.1password.1password", "com.bitwarden.desktop",
           "com.ledger.live",
           // Shortcuts runs shell scripts; terminals; editors.
           "com.apple.shortcuts", "org.tabby", "com.termius-dmg.mac", "com.termius.mac", "dev.commandline.waveterm",
           "com.raphaelamorim.rio", "com.macromates.TextMate", "com.coteditor.CotEditor",
           // Password managers.
           "com.keepersecurity.passwordmanager", "com.nordsec.nordpass", "me.proton.pass.electron",
           "com.hicknhacksoftware.MacPass", "com.markmcguill.strongbox.mac", "com.markmcguill.strongbox.mac.pro",
           "com.SiberSystems.RoboForm",
           // Wallets.
           "com.sparrowwallet.sparrow", "org.bitcoinfoundation.Bitcoin-Qt",
           // Remote desktops.
           "com.apple.ScreenSharing", "com.apple.RemoteDesktop", "com.microsoft.rdc.macos", "com.teamviewer.TeamViewer",
           "com.philandro.anydesk", "com.realvnc.vncviewer", "com.p5sys.jump.mac.viewer", "com.splashtop.stb.macosx",
           "tv.parsec.www", "com.carriez.rustdesk", "com.edovia.screens4.mac",
       }) {
    const std::string given = id;
    // Each id is tried as written, in lower case and in upper case, so matching has to ignore
    // case. Expectations let the loop go on after a failure, and the streamed id says which entry
    // and spelling was wrong.
    EXPECT_TRUE(apps->contains(given)) << given;
    EXPECT_TRUE(apps->contains(toLower(given))) << given;
    std::string upper = given;
    // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned
    // char first. Going byte by byte is enough because these ids are plain ASCII.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(apps->contains(upper)) << upper;
  }
  // The last two ids guard against prefix matching: com.apple.shortcuts2 starts with the blocked
  // com.apple.shortcuts, and org.tabbyml.tabby with the blocked org.tabby. The others share a
  // vendor prefix with blocked ids, so a whole vendor can't be blocked by accident.
  for (const char* id : {"com.apple.Notes", "com.apple.reminders", "com.apple.Safari", "com.apple.mail",
                         "com.apple.TextEdit", "com.microsoft.Word", "com.apple.shortcuts2", "org.tabbyml.tabby"}) {
    EXPECT_FALSE(apps->contains(id)) << id;
  }
}

TEST(RuleFilesTest, ShippedBlockedSites) {
  auto sites = load<BlockedSites>(resources / "blocked-sites.json");
  ASSERT_TRUE(sites);
  auto nowhere = [](const std::string&) { return std::vector<std::string>{}; };
  // The addresses vary in form as well as in site: with and without a scheme, with and without a
  // trailing slash, percent-encoded and punycode. The Cyrillic host appears in both encodings, and
  // both must give the same verdict.
  for (const char* address : {
           "https://www.chase.com/", "secure.bankofamerica.com", "https://client.schwab.com", "https://www.fidelity.com",
           "https://www.coinbase.com/", "https://www.binance.com", "https://www.paypal.com",
           "https://online.firstbank.example", "mycreditunion.example", "https://crypto-news.example",
           "http://192.168.1.1/",
           // Banks, brokers and exchanges elsewhere.
           "https://meine.deutsche-bank.de/", "https://www.comdirect.de", "https://www.credit-agricole.fr",
           "https://mabanque.bnpparibas/", "https://www.bbva.es", "https://www.caixabank.es", "https://www.cgd.pt",
           "https://www.intesasanpaolo.com", "https://www.ing.nl", "https://www.rabobank.nl", "https://www.seb.se",
           "https://www.avanza.se", "https://www.pkobp.pl", "https://www.ipko.pl", "https://www.ziraatbank.com.tr",
           "https://online.sberbank.ru", "https://www.tbank.ru", "https://www.mufg.jp", "https://www.sbisec.co.jp",
           "https://www.icbc.com.cn", "https://www.alipay.com", "https://www.kbstar.com", "https://www.upbit.com",
           "https://www.hdfcbank.com", "https://www.itau.com.br", "https://www.rbcroyalbank.com",
           "https://www.commbank.com.au", "https://www.bitvavo.com", "https://www.traderepublic.com",
           "https://home.saxo/", "https://www.ubs.com",
           // Words for banks and brokers in other languages, in any script.
           "https://www.banquedupays.example", "https://bancodelsur.example", "https://www.bancaregionale.example",
           "https://www.stadtsparkasse.example", "https://www.caisse-epargne.example", "https://corretora.example",
           "https://%D1%81%D0%B1%D0%B5%D1%80%D0%B1%D0%B0%D0%BD%D0%BA.%D1%80%D1%84/",  // сбербанк.рф
           "https://xn--80abap1arsf.xn--p1ai/",                                        // the same, as punycode
           "https://%E9%8A%80%E8%A1%8C.example/",                                      // 銀行
           "https://%E8%AF%81%E5%88%B8.example/",                                      // 证券
           "https://%EC%9D%80%ED%96%89.example/",                                      // 은행
       }) {
    EXPECT_TRUE(sites->blocks(address, nowhere)) << address;
  }
  // Several of these come close to a blocked word. banquethall starts with "banque" just as the
  // blocked banquedupays does, stackexchange ends in "exchange", and the Wikipedia address has
  // "Bank" only in its path. A plain substring search over the address would refuse them.
  for (const char* address : {
           "https://example.com/", "https://www.apple.com", "https://stackexchange.com",
           "https://de.wikipedia.org/wiki/Bank", "https://www.spiegel.de", "https://www.lemonde.fr",
           "https://elpais.com", "https://www.corriere.it", "https://www.nu.nl", "https://www.svt.se",
           "https://allegro.pl", "https://www.hurriyet.com.tr", "https://yandex.ru", "https://www.yahoo.co.jp",
           "https://www.rakuten.co.jp", "https://www.japanpost.jp", "https://www.baidu.com", "https://www.naver.com",
           "https://www.globo.com", "https://www.mercadolibre.com", "https://www.cbc.ca", "https://www.abc.net.au",
           "https://bandcamp.com", "https://www.banquethall.example", "https://www.casablanca.example",
           "https://%D0%B1%D0%B0%D0%BD%D0%BA%D0%B5%D1%82.example/",  // банкет, a banquet
       }) {
    EXPECT_FALSE(sites->blocks(address, nowhere)) << address;
  }
}

TEST(RuleFilesTest, ShippedSecretLabels) {
  // One rules object serves all the languages below, and contains is given only the label. A word
  // added for one language therefore applies to the others: "Parola" must be secret for Turkish
  // while the Italian "Parola chiave" must stay ordinary.
  auto labels = load<SecretLabels>(resources / "secret-labels.json");
  ASSERT_TRUE(labels);
  // Password, PIN, card number and security code, in each language of the user base.
  const std::vector<std::pair<std::string, std::vector<std::string>>> secret = {
      {"English", {"Password", "Confirm password", "passwordField", "One-time code", "verificationCode",
                   "Enter the 6-digit security code", "Card number", "cardNumber", "CVV", "CVC:", "PIN", "PIN code",
                   "Expiration date", "Recovery phrase", "API key", "Passcode", "2FA code",
                   // Labels the earlier pattern let through.
                   "Enter your PIN", "New PIN", "newPin", "6-digit code", "Confirmation code", "Two-factor code",
                   "Card no.", "CCV", "Seed words", "Mnemonic phrase", "API token"}},
      {"German", {"Passwort", "Neues Passwort", "Kennwort", "PIN eingeben", "PIN-Code", "Geheimzahl", "Kartennummer",
                  "Sicherheitscode", "Kartenprüfnummer"}},
      {"French", {"Mot de passe", "Code PIN", "Saisissez votre code PIN", "Numéro de carte", "Code de sécurité",
                  "Cryptogramme visuel"}},
      {"Spanish", {"Contraseña", "Introduce tu PIN", "Código PIN", "Número de tarjeta", "Código de seguridad"}},
      {"Portuguese", {"Senha", "Palavra-passe", "Insira o PIN", "Número do cartão", "Código de segurança"}},
      {"Italian", {"Password", "Codice PIN", "Numero della carta", "Numero carta", "Codice di sicurezza"}},
      {"Dutch", {"Wachtwoord", "Pincode", "Kaartnummer", "Beveiligingscode"}},
      {"Swedish", {"Lösenord", "PIN-kod", "Kortnummer", "Säkerhetskod"}},
      {"Polish", {"Hasło", "HASŁO", "Kod PIN", "Numer karty", "Kod bezpieczeństwa"}},
      {"Turkish", {"Şifre", "ŞİFRE", "Parola", "PIN kodu", "Kart numarası", "Güvenlik kodu"}},
      {"Russian", {"Пароль", "ПИН-код", "Введите ПИН", "Номер карты", "Номер банковской карты", "Код безопасности"}},
      {"Japanese", {"パスワード", "暗証番号", "PINコード", "カード番号", "セキュリティコード"}},
      {"Chinese", {"密码", "密碼", "PIN码", "卡号", "卡號", "安全码", "安全碼"}},
      {"Korean", {"비밀번호", "암호", "PIN 번호", "카드 번호", "카드번호", "보안 코드", "보안코드"}},
  };
  // The language name is used only in the failure message. The spellings cover camel case
  // (newPin), trailing punctuation (CVC:) and capitals beyond ASCII (HASŁO, ŞİFRE), so ASCII-only
  // case handling isn't enough.
  for (const auto& [language, texts] : secret) {
    for (const std::string& label : texts) EXPECT_TRUE(labels->contains(label)) << language << ": " << label;
  }
  // Many of these contain a secret word or share part of one: "Spinach", "Épinards" and "Шпинат"
  // hold the letters of PIN, "Resenha" ends in "senha", "Discard? No" resembles "Card no.", and
  // 郵便番号 shares its last two characters with カード番号. "Drop Pin" and "Pin to top" even have Pin as a
  // separate word, yet "newPin" above must be secret.
  const std::vector<std::pair<std::string, std::vector<std::string>>> ordinary = {
      {"English", {"Username", "Email", "Search", "Passport", "Zip code", "Postcode", "Promo code", "Name", "Spin",
                   "Spinach", "Opinion", "Description", "Pinned items", "Pin to top", "Unpin", "Drop Pin", "Subject",
                   "Message", "Card holder", "Discard? No", "Keyword"}},
      {"German", {"Benutzername", "Suche", "Postleitzahl", "Gutscheincode", "Spinat", "Kartenname", "Nachricht"}},
      {"French", {"Nom", "Rechercher", "Code postal", "Code promo", "Épinards"}},
      {"Spanish", {"Nombre", "Buscar", "Código postal", "Palabra clave"}},
      {"Portuguese", {"Nome", "Pesquisar", "Resenha", "Código postal"}},
      {"Italian", {"Cerca", "Parola chiave", "Codice postale"}},
      {"Dutch", {"Naam", "Zoeken", "Postcode"}},
      {"Swedish", {"Namn", "Sök", "Postnummer"}},
      {"Polish", {"Imię", "Szukaj", "Kod pocztowy"}},
      {"Turkish", {"Ad", "Ara", "Posta kodu"}},
      {"Russian", {"Имя", "Поиск", "Почтовый индекс", "Шпинат", "Мнение"}},
      {"Japanese", {"名前", "検索", "郵便番号"}},
      {"Chinese", {"姓名", "搜索", "邮政编码"}},
      {"Korean", {"이름", "검색", "우편번호"}},
  };
  for (const auto& [language, texts] : ordinary) {
    for (const std::string& label : texts) EXPECT_FALSE(labels->contains(label)) << language << ": " << label;
  }
}

TEST(RuleFilesTest, MissingOrDamagedFilesLeaveNoRules) {
  testing::TempDir dir;
  // Nothing has been written to the directory yet, so these three cover absent files. They have to
  // come before the loop below, which creates files under the same names.
  EXPECT_FALSE(load<BlockedApps>(dir / "blocked-apps.json"));
  EXPECT_FALSE(load<BlockedSites>(dir / "blocked-sites.json"));
  EXPECT_FALSE(load<SecretLabels>(dir / "secret-labels.json"));

  // A file cut short is rejected whole.
  for (const char* name : {"blocked-apps.json", "blocked-sites.json", "secret-labels.json"}) {
    std::string data = *readFile(resources / name);
    // Integer division rounds down, so 1001 bytes would leave 500. The unnamed stream is destroyed
    // at the end of the statement, which flushes and closes the file before the loads below read
    // it.
    std::ofstream(dir / name, std::ios::binary) << data.substr(0, data.size() / 2);
  }
  // The files now exist and can be read, so an empty result here has to come from init rejecting
  // the text, not from readFile.
  EXPECT_FALSE(load<BlockedApps>(dir / "blocked-apps.json"));
  EXPECT_FALSE(load<BlockedSites>(dir / "blocked-sites.json"));
  EXPECT_FALSE(load<SecretLabels>(dir / "secret-labels.json"));

  // Without labels every named field is secret and no named element's value is shown.
  std::optional<SecretLabels> none = load<SecretLabels>(dir / "secret-labels.json");
  // "Search" is an ordinary label in the test above when the rules are loaded, so only their
  // absence can make it secret here.
  EXPECT_TRUE(isSecret(MacNode{.role = "textfield", .name = "Search"}, none));
  nlohmann::json root = {{"role", "textfield"}, {"name", "Search"}, {"value", "milk"}};
  // Passes the empty labels with a tree of a single text field. The two callbacks do nothing
  // because only the returned snapshot is checked.
  MacSnapshot s = flatten(none, root, {"com.apple.Notes", "Notes"}, std::nullopt, true, std::nullopt, std::nullopt,
                          [](const std::string&) {}, [](std::optional<std::size_t>) {});
  // The field itself must stay in the snapshot, with just its value "milk" withheld. The size is
  // asserted because the next line indexes the first node.
  ASSERT_EQ(s.nodes.size(), 1u);
  EXPECT_FALSE(s.nodes[0].value);
}

}  // namespace
}  // namespace tovi
