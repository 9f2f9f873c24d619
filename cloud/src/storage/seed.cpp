// The demo shop "Mama Nkechi Provisions": a Lagos provisions shop with two
// branches, an administrator and two cashiers, about three hundred sellable
// units (plain products in several sizes, variable products with colour or
// size attributes, packaged products sold by carton, pack, bag or mudu), stock
// and naira prices per branch, customers with debts and deposits, and a month
// of history (sales, returns, estimates, repayments, deposits, expenses) dated
// relative to now. The history is booked through the same books as uploads,
// so stock and balances agree with it.
#include "storage/seed.hpp"

#include "handlers/books.hpp"
#include "storage/accounts.hpp"
#include "storage/seed_data.hpp"

#include <random>
#include <sstream>
#include <vector>

namespace tillwise::cloud::seed {

using nlohmann::json;

namespace {

// "Name|size:price,size:price" — one plain product per size.
const char *const k_plain[] = {
    "Peak Milk Powder|400g:3200,900g:6800",
    "Dano Milk Powder|400g:2900,900g:6100",
    "Milo Refill|500g:3500,1kg:6600",
    "Bournvita Refill|500g:3400,1kg:6400",
    "Golden Morn|450g:2100,900g:3800",
    "Lipton Yellow Label Tea|50 bags:1400,100 bags:2600",
    "Nescafe Classic|50g:1800,100g:3300",
    "Kellogg's Corn Flakes|250g:2200,500g:3900",
    "Dangote Sugar|500g:900,1kg:1700",
    "St Louis Sugar Cubes|500g:1300",
    "Maggi Star Cube|50 cubes:800,100 cubes:1500",
    "Knorr Chicken Cube|50 cubes:850,100 cubes:1600",
    "Derica Tomato Paste|210g:800,400g:1400",
    "Gino Tomato Paste|400g:1350",
    "Titus Sardine|125g:1100",
    "Geisha Mackerel|155g:1000,425g:2300",
    "Power Oil|1L:2800,3L:7900,5L:12800",
    "Kings Vegetable Oil|1L:2700,5L:12500",
    "Mamador Oil|1L:2900,3L:8200",
    "Honeywell Semovita|1kg:1800,2kg:3500,5kg:8400",
    "Golden Penny Semovita|1kg:1750,10kg:16500",
    "Ola Ola Poundo Yam|1kg:2600,2kg:5000",
    "Mama Gold Rice|5kg:9800,10kg:19000",
    "Royal Stallion Rice|5kg:9600,10kg:18800",
    "Caprice Rice|5kg:9900",
    "Honey Beans (Oloyin)|1kg:2200",
    "Ijebu Garri|1kg:1200,2kg:2300",
    "Yellow Garri|1kg:1300",
    "Dangote Spaghetti|500g:900",
    "Golden Penny Spaghetti|500g:950",
    "Honeywell Macaroni|500g:950",
    "Cabin Biscuit|Pack:600",
    "McVities Digestive|400g:2400",
    "Gala Sausage Roll|Big:300,Small:150",
    "Coca-Cola|35cl:250,50cl:300,1L:700",
    "Fanta Orange|50cl:300,1L:700",
    "Sprite|50cl:300",
    "Malta Guinness|33cl:500",
    "Amstel Malta|33cl:500",
    "Hollandia Yoghurt|500ml:1200,1L:2200",
    "Chivita 100% Juice|1L:2300",
    "Eva Water|75cl:250,1.5L:400",
    "Nestle Pure Life|75cl:250",
    "Omo Detergent|500g:1300,900g:2500",
    "Ariel Detergent|500g:1400,900g:2600",
    "Sunlight Bar Soap|Bar:500",
    "Morning Fresh|400ml:1200,750ml:2100",
    "Harpic Toilet Cleaner|500ml:1900",
    "Dettol Antiseptic|250ml:2100,500ml:3900",
    "Hypo Bleach|1L:1100",
    "Close Up Toothpaste|70g:700,140g:1100",
    "Pepsodent Toothpaste|140g:1050",
    "Oral-B Toothbrush|Single:500",
    "Joy Beauty Soap|Bar:450",
    "Lux Soap|Bar:480",
    "Premier Cool Soap|Bar:420",
    "Vaseline Petroleum Jelly|100ml:900,250ml:1900",
    "Nivea Body Lotion|200ml:2800,400ml:4900",
    "Always Ultra Pads|Pack:1300",
    "Molfix Diapers|Medium:5200,Large:5600",
    "Rose Plus Tissue|Single:250,10 rolls:2300",
    "Baygon Mosquito Coil|Pack:500",
    "Raid Insecticide|300ml:2800",
    "Tiger Candle|6 pcs:900",
    "Star Matches|10 boxes:300",
    "Golden Penny Flour|1kg:1500,2kg:2900",
    "Ground Crayfish|250g:2000,500g:3800",
    "Ground Egusi|500g:2600",
    "Ogbono|250g:2400",
    "Red Palm Oil|1L:2400,2L:4600",
    "Groundnut Oil|1L:3000",
    "Dangote Salt|500g:350,1kg:600",
    "Tasty Tom Curry|Sachet:100",
    "Ducros Thyme|10g:450",
    "Fresh Eggs|Crate of 30:5200",
    "Blue Band Margarine|250g:1400,450g:2500",
    "Peak Milk Evaporated|170g:650",
    "Three Crown Milk|160g:550",
    "Bama Mayonnaise|250ml:1600,430ml:2500",
    "Heinz Tomato Ketchup|300g:1800",
    "Nasco Cornflakes|350g:1900",
    "Quaker Oats|500g:2700",
    "Lacasera|35cl:300",
    "Bigi Cola|60cl:250",
    "Pepsi|50cl:300",
    "Power Horse|25cl:900",
    "Fearless Energy|40cl:400",
    "Indomie Belle Full|120g:400",
    "Golden Penny Noodles|70g:220",
    "Honeywell Noodles|70g:220",
    "Mr Chef Seasoning|Sachet:100",
    "Dano Cool Cow|400g:2500",
};

struct Variable {
  const char *name;
  const char *attribute;
  std::vector<const char *> values;
  double price;
};
const Variable k_variable[] = {
    {"Ankara Fabric (6 yards)", "Colour", {"Red", "Blue", "Green", "Yellow"}, 9500},
    {"Plastic Bucket", "Size", {"10L", "20L", "30L"}, 1800},
    {"Rubber Slippers", "Size", {"40", "41", "42", "43", "44"}, 2500},
    {"Cotton T-Shirt", "Size", {"S", "M", "L", "XL"}, 3500},
    {"Darling Hair Attachment", "Colour", {"Black", "Brown", "Burgundy"}, 2200},
    {"Ghana Must Go Bag", "Size", {"Small", "Medium", "Large"}, 1500},
    {"Rechargeable Lantern", "Colour", {"White", "Black"}, 6500},
    {"Plastic Chair", "Colour", {"White", "Red", "Blue"}, 7500},
    {"School Exercise Book", "Pages", {"20 leaves", "40 leaves", "60 leaves"}, 250},
    {"Aso Oke Headtie", "Colour", {"Gold", "Silver", "Wine"}, 8000},
    {"Enamel Bowl", "Size", {"Small", "Medium", "Big"}, 1200},
    {"Kitchen Knife", "Size", {"Small", "Big"}, 900},
};

struct Packaged {
  const char *name;
  std::vector<std::pair<const char *, double>> packages; // name, price; first is the largest
};
const Packaged k_packaged[] = {
    {"Indomie Onion flavor", {{"Carton (40)", 9800}, {"Pack", 250}}},
    {"Indomie Chicken 70g", {{"Carton (40)", 9600}, {"Pack", 250}}},
    {"Semovita 10kg", {{"Bag", 16500}}},
    {"Mama Gold Rice 50kg", {{"Bag", 88000}, {"Paint Bucket", 9500}, {"Mudu", 2400}}},
    {"Ijebu Garri (Open Market)", {{"Bag (50kg)", 48000}, {"Paint Bucket", 4800}, {"Mudu", 1100}}},
    {"Oloyin Beans (Open Market)", {{"Bag (50kg)", 95000}, {"Paint Bucket", 9800}, {"Mudu", 2300}}},
    {"Coca-Cola 35cl Glass", {{"Crate (24)", 5400}, {"Bottle", 250}}},
    {"Eva Water 75cl Pack", {{"Pack (12)", 2700}, {"Bottle", 250}}},
    {"Peak Milk Sachet 16g", {{"Carton (10 rolls)", 15000}, {"Roll (10)", 1600}, {"Sachet", 170}}},
    {"Milo Sachet 20g", {{"Carton (10 rolls)", 13500}, {"Roll (10)", 1450}, {"Sachet", 150}}},
    {"Gino Tomato Paste Sachet", {{"Carton (50)", 7200}, {"Sachet", 160}}},
    {"Titus Sardine Carton", {{"Carton (50)", 52000}, {"Tin", 1100}}},
    {"Malta Guinness Can", {{"Pack (24)", 11500}, {"Can", 500}}},
    {"Dangote Spaghetti Carton", {{"Carton (20)", 17500}, {"Pack", 900}}},
    {"Maggi Cube Carton", {{"Carton (16 packs)", 23000}, {"Pack (100)", 1500}}},
};

const char *const k_customers[] = {
    "Chioma Eze",      "Emeka Nwosu",  "Bisi Adeyemi",   "Ngozi Okonkwo",       "Yusuf Abdullahi",    "Funke Akindele",
    "Kelechi Obi",     "Amaka Chukwu", "Segun Ogunleye", "Halima Musa",         "Ifeanyi Umeh",       "Blessing Etim",
    "Tope Alabi",      "Zainab Lawal", "Uche Madu",      "Mama Tobi (Canteen)", "Alhaji Sani Stores", "Grace Bassey",
    "Chinedu Ike",     "Folake Ojo",   "Sunday Akpan",   "Aisha Garba",         "Obinna Nnaji",       "Ronke Balogun",
    "Iya Basira Buka", "Musa Ibrahim", "Adaeze Okafor",  "Kunle Bello",         "Nkiru Anozie",       "Rasheed Adebayo",
};

const char *const k_expense_categories[][2] = {{"Transport", "Market runs and deliveries"},
                                               {"Generator Fuel", "Petrol and diesel for the generator"},
                                               {"Shop Rent", "Monthly rent"},
                                               {"Staff Lunch", "Daily staff feeding"},
                                               {"Market Levy", "Association and council levies"},
                                               {"Repairs", "Shop fittings and equipment"}};

} // namespace

bool seed_demo_shop(db::Db &db, const std::string &password) {
  auto lock = db.lock();
  if (db.scalar_int("SELECT COUNT(*) FROM businesses").value_or(0) > 0) return false;
  const ShopIds ids = ensure_accounts(db, password);
  db::Transaction tx(db);
  std::mt19937 rng(20241215);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::string now = db::now_iso();

  struct Unit {
    std::int64_t product, variant = 0, package = 0;
    double price;
  };
  std::vector<Unit> units;
  auto add_stock = [&](const Unit &u) {
    for (const std::int64_t branch : {ids.main_branch, ids.second_branch}) {
      const bool low = chance(0.06);
      const double qty = low ? pick(5) : 60 + pick(200);
      const double sell = branch == ids.main_branch ? u.price : u.price * 1.05;
      db.run(
          "INSERT INTO branch_inventories (business_id, branch_id, product_id, product_variant_id, product_package_id, "
          "quantity, buying_price, selling_price, status, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'active', ?)",
          ids.business, branch, u.product, u.variant ? std::optional(u.variant) : std::nullopt,
          u.package ? std::optional(u.package) : std::nullopt, qty, sell * 0.8, sell, now);
    }
    units.push_back(u);
  };

  int sku = 10001;
  for (const char *entry : k_plain) {
    const std::string text = entry;
    const auto bar = text.find('|');
    const std::string base = text.substr(0, bar);
    std::stringstream sizes(text.substr(bar + 1));
    std::string size;
    while (std::getline(sizes, size, ',')) {
      const auto colon = size.find(':');
      const std::string name = base + " " + size.substr(0, colon);
      db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, "
             "'standard', ?, ?)",
             ids.business, name, "MNP" + std::to_string(sku++), "Provisions", now);
      add_stock({db.last_insert_id(), 0, 0, std::stod(size.substr(colon + 1))});
    }
  }
  for (const auto &v : k_variable) {
    db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, 'variable', "
           "?, ?)",
           ids.business, v.name, "MNV" + std::to_string(sku++), "General goods", now);
    const std::int64_t product = db.last_insert_id();
    for (const char *value : v.values) {
      const json attributes = json::array({{{"Name", v.attribute}, {"value", value}}});
      db.run("INSERT INTO product_variants (product_id, name, sku, attributes, updated_at) VALUES (?, ?, ?, ?, ?)",
             product, value, "MNV" + std::to_string(sku++), attributes.dump(), now);
      add_stock({product, db.last_insert_id(), 0, v.price});
    }
  }
  for (const auto &p : k_packaged) {
    db.run("INSERT INTO products (business_id, name, sku, type, description, updated_at) VALUES (?, ?, ?, 'packaged', "
           "?, ?)",
           ids.business, p.name, "MNK" + std::to_string(sku++), "Sold by package", now);
    const std::int64_t product = db.last_insert_id();
    std::optional<std::int64_t> parent;
    for (const auto &[name, price] : p.packages) {
      db.run(
          "INSERT INTO product_packages (product_id, package_name, quantity_in_parent, parent_package_id, updated_at) "
          "VALUES (?, ?, ?, ?, ?)",
          product, name, parent ? 10.0 : 1.0, parent, now);
      parent = db.last_insert_id();
      add_stock({product, 0, *parent, price});
    }
  }

  const accounts::User admin = *accounts::find_by_id(db, ids.admin);
  books::Context ctx{db, admin};
  std::vector<std::int64_t> customers;
  for (int i = 0; i < static_cast<int>(std::size(k_customers)); ++i) {
    const double debt = i % 4 == 0 ? 5000.0 * (1 + pick(8)) : 0.0;
    const json c = {{"name", k_customers[i]},
                    {"phone", "080" + std::to_string(31000000 + i * 7919)},
                    {"email", i % 3 == 0 ? json("customer" + std::to_string(i) + "@example.ng") : json(nullptr)},
                    {"credit_limit", i % 2 == 0 ? 50000 : 0},
                    {"previous_credit_balance", debt}};
    customers.push_back(books::apply_customer(ctx, std::nullopt, c));
  }
  for (int i = 0; i < 12; ++i) {
    books::apply_deposit(ctx, std::nullopt,
                         {{"customer_id", customers[static_cast<std::size_t>(i * 2 + 1)]},
                          {"amount", 5000 * (1 + pick(6))},
                          {"payment_method", i % 3 == 0 ? "transfer" : "cash"},
                          {"description", "Deposit for future purchases"},
                          {"branch_id", i % 4 == 0 ? ids.second_branch : ids.main_branch},
                          {"created_at", db::days_ago_iso(20 + pick(9) + 0.3)}});
  }

  const char *const methods[] = {"cash",     "cash",     "cash",   "pos",     "pos",
                                 "transfer", "transfer", "credit", "deposit", "multiple"};
  for (int s = 0; s < 320; ++s) {
    const bool main = s % 3 != 0;
    const std::int64_t branch = main ? ids.main_branch : ids.second_branch;
    std::string method = methods[pick(10)];
    const std::size_t customer_index = static_cast<std::size_t>(pick(static_cast<int>(customers.size())));
    json items = json::array();
    double total = 0;
    const int lines = 1 + pick(4);
    for (int l = 0; l < lines; ++l) {
      const Unit &u = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
      const double qty = 1 + pick(3), price = main ? u.price : u.price * 1.05;
      total += qty * price;
      items.push_back({{"product_id", u.product},
                       {"product_variant_id", u.variant ? json(u.variant) : json(nullptr)},
                       {"product_package_id", u.package ? json(u.package) : json(nullptr)},
                       {"quantity", qty},
                       {"unit_price", price},
                       {"margin", qty * price * 0.2},
                       {"discount", 0}});
    }
    const std::string at = db::days_ago_iso(s < 40 ? pick(100) / 100.0 * 0.9 : 1 + pick(2900) / 100.0);
    json sale = {{"branch_id", branch},
                 {"user_id", main ? ids.cashier : ids.second_cashier},
                 {"payment_method", method},
                 {"status", "paid"},
                 {"credit_status", "paid"},
                 {"total_amount", total},
                 {"amount_due", 0},
                 {"total_margin", total * 0.2},
                 {"total_discount", 0},
                 {"created_at", at},
                 {"items", items}};
    json payments = json::array();
    if (method == "deposit") {
      // Only customers whose deposit covers the sale pay from it.
      const double held =
          db.scalar_real("SELECT deposit_balance FROM customers WHERE id = ?", customers[customer_index]);
      if (held < total) method = "cash";
      sale["payment_method"] = method;
    }
    if (method == "credit") {
      const double down = chance(0.5) ? std::floor(total * 0.3) : 0;
      sale["status"] = "credit";
      sale["credit_status"] = "partially_paid";
      sale["amount_due"] = total - down;
      if (down > 0) payments.push_back({{"payment_method", "cash"}, {"amount", down}, {"created_at", at}});
    } else if (method == "multiple") {
      const double cash = std::floor(total / 2);
      payments.push_back({{"payment_method", "cash"}, {"amount", cash}, {"created_at", at}});
      payments.push_back({{"payment_method", "transfer"}, {"amount", total - cash}, {"created_at", at}});
    } else {
      payments.push_back({{"payment_method", method}, {"amount", total}, {"created_at", at}});
    }
    sale["payments"] = payments;
    if (method == "credit" || method == "deposit" || chance(0.3)) sale["customer_id"] = customers[customer_index];
    books::apply_sale(ctx, std::nullopt, sale);
  }

  // Returns of single lines, refunded in cash or into the deposit.
  for (int r = 0; r < 14; ++r) {
    const Unit &u = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
    const bool into_deposit = r % 5 == 0;
    json ret = {
        {"branch_id", r % 3 ? ids.main_branch : ids.second_branch},
        {"total_refund", u.price},
        {"created_at", db::days_ago_iso(1 + pick(2500) / 100.0)},
        {"note", "Damaged on delivery"},
        {"items", json::array({{{"product_id", u.product},
                                {"product_variant_id", u.variant ? json(u.variant) : json(nullptr)},
                                {"product_package_id", u.package ? json(u.package) : json(nullptr)},
                                {"quantity", 1},
                                {"unit_price", u.price},
                                {"refund_amount", u.price}}})},
        {"payments", json::array({{{"payment_method", into_deposit ? "deposit" : "cash"}, {"amount", u.price}}})}};
    if (into_deposit) ret["customer_id"] = customers[static_cast<std::size_t>(r)];
    books::apply_return(ctx, std::nullopt, ret);
  }
  for (int e = 0; e < 10; ++e) {
    const Unit &u = units[static_cast<std::size_t>(pick(static_cast<int>(units.size())))];
    books::apply_estimate(ctx, std::nullopt,
                          {{"branch_id", ids.main_branch},
                           {"total_amount", u.price * 10},
                           {"status", "open"},
                           {"customer_id", customers[static_cast<std::size_t>(e)]},
                           {"created_at", db::days_ago_iso(pick(1500) / 100.0)},
                           {"items", json::array({{{"product_id", u.product},
                                                   {"product_variant_id", u.variant ? json(u.variant) : json(nullptr)},
                                                   {"product_package_id", u.package ? json(u.package) : json(nullptr)},
                                                   {"quantity", 10},
                                                   {"unit_price", u.price}}})}});
  }

  // Repayments against the oldest open credit sales of some debtors.
  for (std::size_t c = 0; c < customers.size(); c += 3) {
    auto open = db.prepare("SELECT id, amount_due, branch_id FROM sales WHERE customer_id = ? AND amount_due > 0 "
                           "ORDER BY created_at");
    open.bind(1, customers[c]);
    json pivot = json::array();
    double left = 4000.0 * (1 + pick(3)), paid = 0;
    std::int64_t branch = ids.main_branch;
    while (open.step() && left > 0) {
      const double applied = std::min(left, open.real(1));
      left -= applied;
      paid += applied;
      branch = open.int64(2);
      pivot.push_back({{"sale_id", open.int64(0)},
                       {"amount_applied", applied},
                       {"remaining_balance", open.real(1) - applied},
                       {"payment_status", open.real(1) - applied <= 0 ? "paid" : "partially_paid"}});
    }
    open.reset();
    if (pivot.empty()) continue;
    books::apply_credit_payment(ctx, std::nullopt,
                                {{"customer_id", customers[c]},
                                 {"branch_id", branch},
                                 {"total_payment", paid},
                                 {"payment_method", c % 2 ? "transfer" : "cash"},
                                 {"note", "Part payment"},
                                 {"created_at", db::days_ago_iso(pick(200) / 100.0)},
                                 {"sales_pivot", pivot}});
  }
  for (std::size_t c = 0; c < customers.size(); c += 8) {
    books::apply_previous_credit_payment(ctx, std::nullopt,
                                         {{"customer_id", customers[c]},
                                          {"amount", 2000},
                                          {"payment_method", "cash"},
                                          {"description", "Old debt from last year"},
                                          {"branch_id", ids.main_branch},
                                          {"created_at", db::days_ago_iso(3 + pick(10))}});
  }

  std::vector<std::int64_t> categories;
  for (const auto &cat : k_expense_categories) {
    db.run("INSERT INTO expense_categories (business_id, name, description, updated_at) VALUES (?, ?, ?, ?)",
           ids.business, cat[0], cat[1], now);
    categories.push_back(db.last_insert_id());
  }
  for (int e = 0; e < 45; ++e) {
    const std::string at = db::days_ago_iso(pick(3000) / 100.0);
    books::apply_expense(ctx, std::nullopt,
                         {{"branch_id", e % 3 ? ids.main_branch : ids.second_branch},
                          {"expense_category_id", categories[static_cast<std::size_t>(pick(6))]},
                          {"amount", 500 * (1 + pick(20))},
                          {"payment_method", e % 4 ? "cash" : "transfer"},
                          {"note", "Daily running cost"},
                          {"date", at.substr(0, 10)},
                          {"created_at", at}});
  }
  tx.commit();
  return true;
}

} // namespace tillwise::cloud::seed
