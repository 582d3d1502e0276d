# Embedded resources: "resource name=path below src/".
set(VZ_EMBEDDED
  "icon/zintor-ok.ico=icon/zintor-ok.ico"
  "icon/zintor-bad.ico=icon/zintor-bad.ico"
  "ui/index.html=ui/page/index.html"
  "ui/icon.svg=ui/page/icon.svg"
  "ui/logo.svg=ui/page/logo.svg"
  "ui/fonts\\exo2-cyrillic.woff2=ui/page/fonts/exo2-cyrillic.woff2"
  "ui/fonts\\exo2-latin.woff2=ui/page/fonts/exo2-latin.woff2"
  "ui/fonts\\golostext-cyrillic.woff2=ui/page/fonts/golostext-cyrillic.woff2"
  "ui/fonts\\golostext-latin.woff2=ui/page/fonts/golostext-latin.woff2"
  "ui/fonts\\tektur-digits.woff2=ui/page/fonts/tektur-digits.woff2"
)
