/*
 * Holds the guest card's fixed choice lists: country names, car makes and identity document types.
 * Each function builds its list as a function-local static on the first call and hands back a
 * const reference for the rest of the run, so any caller may ask first and all callers share the
 * same list. The entries appear in the order written, which is the order a box filled from them
 * shows.
 */
#include "app/hotel/guest_lists.h"

// The lists are packed several names a line.
// clang-format off
const QStringList& CountryNames() {
    // The initializer runs only on the first call, and the language guarantees it runs once even
    // if two threads call at the same time; later calls return the same object. Because it is
    // static, the list lives until the program exits, so a reference taken by a caller stays
    // valid.
    static const QStringList Names = {
    "Afghanistan", "Aland Islands", "Albania", "Algeria", "American Samoa", "Andorra", "Angola",
    "Anguilla", "Antarctica", "Antigua and Barbuda", "Argentina", "Armenia", "Aruba", "Australia",
    "Austria", "Azerbaijan", "Bahamas", "Bahrain", "Bangladesh", "Barbados", "Belarus", "Belgium",
    "Belize", "Benin", "Bermuda", "Bhutan", "Bolivia", "Bonaire, Sint Eustatius and Saba",
    "Bosnia and Herzegovina", "Botswana", "Bouvet Island", "Brazil",
    "British Indian Ocean Territory", "Brunei Darussalam", "Bulgaria", "Burkina Faso", "Burundi",
    "Cambodia", "Cameroon", "Canada", "Cape Verde", "Cayman Islands", "Central African Republic",
    "Chad", "Chile", "China", "Christmas Island", "Cocos (Keeling) Islands", "Colombia", "Comoros",
    "Congo", "Congo, The Democratic Republic of the", "Cook Islands", "Costa Rica",
    "Cote d'Ivoire", "Croatia", "Cuba", "Curacao", "Cyprus", "Czech Republic", "Denmark",
    "Djibouti", "Dominica", "Dominican Republic", "Ecuador", "Egypt", "El Salvador",
    "Equatorial Guinea", "Eritrea", "Estonia", "Ethiopia", "Falkland Islands (Malvinas)",
    "Faroe Islands", "Fiji", "Finland", "France", "French Guiana", "French Polynesia",
    "French Southern Territories", "Gabon", "Gambia", "Georgia", "Germany", "Ghana", "Gibraltar",
    "Greece", "Greenland", "Grenada", "Guadeloupe", "Guam", "Guatemala", "Guernsey", "Guinea",
    "Guinea-Bissau", "Guyana", "Haiti", "Heard Island and McDonald Islands",
    "Holy See (Vatican City State)", "Honduras", "Hong Kong", "Hungary", "Iceland", "India",
    "Indonesia", "Iran", "Iraq", "Ireland", "Isle of Man", "Israel", "Italy", "Jamaica", "Japan",
    "Jersey", "Jordan", "Kazakhstan", "Kenya", "Kiribati",
    "Korea, Democratic People's Republic of", "Korea, Republic of", "Kosovo", "Kuwait",
    "Kyrgyzstan", "Lao People's Democratic Republic", "Latvia", "Lebanon", "Lesotho", "Liberia",
    "Libya", "Liechtenstein", "Lithuania", "Luxembourg", "Macao", "Macedonia", "Madagascar",
    "Malawi", "Malaysia", "Maldives", "Mali", "Malta", "Marshall Islands", "Martinique",
    "Mauritania", "Mauritius", "Mayotte", "Mexico", "Micronesia, Federated States of",
    "Moldova, Republic of", "Monaco", "Mongolia", "Montenegro", "Montserrat", "Morocco",
    "Mozambique", "Myanmar", "Namibia", "Nauru", "Nepal", "Netherlands", "New Caledonia",
    "New Zealand", "Nicaragua", "Niger", "Nigeria", "Niue", "Norfolk Island",
    "Northern Mariana Islands", "Norway", "Oman", "Pakistan", "Palau", "Palestine, State of",
    "Panama", "Papua New Guinea", "Paraguay", "Peru", "Philippines", "Pitcairn", "Poland",
    "Portugal", "Puerto Rico", "Qatar", "Reunion", "Romania", "Russian Federation", "Rwanda",
    "Saint Barthelemy", "Saint Helena, Ascension and Tristan da Cunha", "Saint Kitts and Nevis",
    "Saint Lucia", "Saint Martin (French part)", "Saint Pierre and Miquelon",
    "Saint Vincent and the Grenadines", "Samoa", "San Marino", "Sao Tome and Principe",
    "Saudi Arabia", "Senegal", "Serbia", "Seychelles", "Sierra Leone", "Singapore",
    "Sint Maarten (Dutch part)", "Slovakia", "Slovenia", "Solomon Islands", "Somalia",
    "South Africa", "South Georgia and the South Sandwich Islands", "South Sudan", "Spain",
    "Sri Lanka", "Sudan", "Suriname", "Svalbard and Jan Mayen", "Swaziland", "Sweden",
    "Switzerland", "Syrian Arab Republic", "Taiwan", "Tajikistan", "Tanzania, United Republic of",
    "Thailand", "Timor-Leste", "Togo", "Tokelau", "Tonga", "Trinidad and Tobago", "Tunisia",
    "Turkey", "Turkmenistan", "Turks and Caicos Islands", "Tuvalu", "Uganda", "Ukraine",
    "United Arab Emirates", "United Kingdom", "United States",
    "United States Minor Outlying Islands", "Uruguay", "Uzbekistan", "Vanuatu", "Venezuela",
    "Viet Nam", "Virgin Islands, British", "Virgin Islands, U.S.", "Wallis and Futuna",
    "Western Sahara", "Yemen", "Zambia", "Zimbabwe",
    };
    // The reference is to the single static list, so callers copy it if they want to change it;
    // they cannot edit it through this reference.
    return Names;
}

// Works the same way as CountryNames: the list is built once on the first call and shared by every
// caller after that.
const QStringList& VehicleMakes() {
    static const QStringList Makes = {
    "A.D. TRAMONTANA", "ABARTH", "AC", "ACURA", "AIXAM", "ALFA ROMEO", "ALPINA", "ALPINE", "AMC",
    "ARIEL", "ARO", "ARRINERA", "ARTEGA", "ASCARI", "ASIA", "ASTON MARTIN", "AUDI", "AUSTIN",
    "AUSTIN-HEALEY", "AUTOBIANCHI", "BAC", "BAIC", "BAJAJ", "BAOJUN", "BENTLEY", "BERTONE",
    "BITTER", "BMW", "BORGWARD", "BRABUS", "BRILLIANCE", "BRISTOL", "BUFORI", "BUGATTI", "BUICK",
    "BYD", "CADILLAC", "CALLAWAY", "CATERHAM", "CHANGAN", "CHANGFENG", "CHERY", "CHEVROLET",
    "CHRYSLER", "CITROEN", "CIZETA", "CORVETTE", "CUPRA", "DACIA", "DAEWOO", "DAF", "DAIHATSU",
    "DAIMLER", "DATSUN", "DE TOMASO", "DELOREAN", "DERWAYS", "DFSK", "DODGE", "DONGFENG",
    "DONKERVOORT", "DR MOTOR", "DS", "EAGLE", "ECOMOTORS", "EXCALIBUR", "FAW", "FERRARI", "FIAT",
    "FISKER", "FORD", "FOTON", "FSO", "GAC", "GAZ", "GEELY", "GENESIS", "GEO", "GINETTA", "GMC",
    "GONOW", "GREAT WALL", "GUMPERT", "HAFEI", "HAIMA", "HAVAL", "HAWTAI", "HINDUSTAN", "HOLDEN",
    "HONDA", "HONGQI", "HUANGHAI", "HUMMER", "HYUNDAI", "INFINITI", "INNOCENTI", "INVICTA",
    "IRAN KHODRO", "ISDERA", "ISO", "ISUZU", "IVECO", "JAC", "JAGUAR", "JEEP", "JENSEN", "JMC",
    "KARMA", "KIA", "KOENIGSEGG", "KTM", "LADA", "LAGONDA", "LAMBORGHINI", "LANCIA", "LAND ROVER",
    "LANDWIND", "LDV", "LEXUS", "LIFAN", "LIGIER", "LINCOLN", "LOTUS", "LTI", "LUCID", "LUXGEN",
    "LYNK & CO", "MAHINDRA", "MARCOS", "MARUSSIA", "MARUTI", "MASERATI", "MATRA", "MAYBACH",
    "MAZDA", "MCLAREN", "MEGA", "MERCEDES-BENZ", "MERCURY", "METROCAB", "MG", "MICROCAR", "MINI",
    "MITSUBISHI", "MITSUOKA", "MORGAN", "MORRIS", "MOSKVICH", "NIO", "NISSAN", "NOBLE", "NSU",
    "OLDSMOBILE", "OPEL", "PAGANI", "PANOZ", "PERODUA", "PEUGEOT", "PGO", "PLYMOUTH", "POLESTAR",
    "PONTIAC", "PORSCHE", "PREMIER", "PROTON", "PUCH", "QOROS", "RAM", "RAVON", "RELIANT",
    "RENAULT", "RENAULT SAMSUNG", "RIMAC", "RINSPEED", "RIVIAN", "ROEWE", "ROLLS-ROYCE", "ROVER",
    "SAAB", "SALEEN", "SAMSUNG", "SANTANA", "SATURN", "SCION", "SEAT", "SHUANGHUAN", "SKODA",
    "SMART", "SOUEAST", "SPECTRE", "SPYKER", "SSANGYONG", "SSC", "SUBARU", "SUZUKI", "TALBOT",
    "TATA", "TATRA", "TAZZARI", "TESLA", "TIANMA", "TIANYE", "TOFAS", "TOGG", "TOYOTA", "TRABANT",
    "TRIUMPH", "TVR", "UAZ", "VAUXHALL", "VECTOR", "VENTURI", "VINFAST", "VOLGA", "VOLKSWAGEN",
    "VOLVO", "VORTEX", "WARTBURG", "WESTFIELD", "WIESMANN", "WULING", "XIN KAI", "XPENG", "YUGO",
    "ZASTAVA", "ZAZ", "ZENVO", "ZIL", "ZOTYE", "ZX AUTO",
    };
    // Hands back the one shared list; the spelling and capitals are those of the entries above, so
    // a stored make matches a box entry only if it is written the same way.
    return Makes;
}
// clang-format on

const QStringList& IdentityDocumentTypes() {
    // The identity document types are built once and shared, like the two longer lists. Their text
    // is the value stored when a type is chosen, so renaming an entry would leave existing cards
    // holding the old text.
    static const QStringList Types = {"DRIVER LICENSE", "MILITARY ID CARD",
                                      "NATIONAL IDENTITY CARD", "PASSPORT", "POLICE ID CARD"};
    return Types;
}
