// The demo shop's catalogue, customers and expense categories (seed.cpp).
#pragma once

#include <utility>
#include <vector>

namespace tillwise::cloud::seed::demo {

// "Name|size:price,size:price" — one plain product per size.
inline const char *const k_plain[] = {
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

// A product that varies along one attribute, with a single price shared by its values: the bucket
// costs 1800 whether it is 10L, 20L or 30L. A value that needs a different price does not fit this
// type as it stands.
struct Variable {
  // The text members here are bare pointers that own nothing. The entries below point them at
  // string literals, which live as long as the program; a pointer into a temporary string would
  // dangle.
  const char *name;
  // One attribute per product, so a combination such as colour and size together cannot be
  // expressed.
  const char *attribute;
  // A vector because the number of values differs by entry, from two for the lantern to five for
  // the slippers. Values are text even where they look numeric, as with "40".
  std::vector<const char *> values;
  // Last in the aggregate, so an entry that leaves it out still compiles and gets a price of 0.
  double price;
};
// Entries are filled by position (name, attribute, values, price), so reordering the struct's
// fields means reordering every row. The vectors make this table run-time data built at startup,
// and inline gives the whole program one copy of it however many sources include the header.
inline const Variable k_variable[] = {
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

// A product sold in several package sizes, each with its own price, unlike Variable where one
// price covers all the values. There is no numeric field for how many small packages fill a larger
// one; the count appears only inside some labels, such as the 40 in "Carton (40)".
struct Packaged {
  const char *name;
  // Position carries meaning: nothing but the order marks which package is the outer one, so a new
  // package has to be inserted at its place by size and not simply appended.
  std::vector<std::pair<const char *, double>> packages; // name, price; first is the largest
};
// Each price is set on its own and is not derived from the others. A carton of 40 packs costs
// 9800, while 40 single packs at 250 come to 10000; a crate of 24 bottles costs 5400 against 6000
// bought singly. Entries hold one to three packages, and the semovita has just one, so code
// reading this table cannot count on a second package being there.
inline const Packaged k_packaged[] = {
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

// Thirty distinct names and nothing else: phone numbers, limits and balances are not kept here.
// The array takes its length from the list, so adding a name needs no count to be changed.
inline const char *const k_customers[] = {
    "Chioma Eze",      "Emeka Nwosu",  "Bisi Adeyemi",   "Ngozi Okonkwo",       "Yusuf Abdullahi",    "Funke Akindele",
    "Kelechi Obi",     "Amaka Chukwu", "Segun Ogunleye", "Halima Musa",         "Ifeanyi Umeh",       "Blessing Etim",
    "Tope Alabi",      "Zainab Lawal", "Uche Madu",      "Mama Tobi (Canteen)", "Alhaji Sani Stores", "Grace Bassey",
    "Chinedu Ike",     "Folake Ojo",   "Sunday Akpan",   "Aisha Garba",         "Obinna Nnaji",       "Ronke Balogun",
    "Iya Basira Buka", "Musa Ibrahim", "Adaeze Okafor",  "Kunle Bello",         "Nkiru Anozie",       "Rasheed Adebayo",
};

// Each row is a name followed by its description. A row with only a name would still compile and
// leave a null pointer as the description. The same six names are written out again in
// LargeShop::expenses, which inserts them without descriptions when the business has no
// categories, so a rename here does not reach that list.
inline const char *const k_expense_categories[][2] = {{"Transport", "Market runs and deliveries"},
                                               {"Generator Fuel", "Petrol and diesel for the generator"},
                                               {"Shop Rent", "Monthly rent"},
                                               {"Staff Lunch", "Daily staff feeding"},
                                               {"Market Levy", "Association and council levies"},
                                               {"Repairs", "Shop fittings and equipment"}};

} // namespace tillwise::cloud::seed::demo
