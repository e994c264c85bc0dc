object HelloForm: THelloForm
  Width = 260
  Height = 120
  Caption = 'Hello'
  object Label1: TLabel
    Align = alClient
    Alignment = taCenter
    Layout = tlCenter
    Caption = 'Hello from a package'
  end
end
