object CyrForm: TCyrForm
  Width = 300
  Height = 120
  Caption = 'Окно'
  object Label1: TLabel
    Left = 8
    Top = 8
    Caption = 'Привет, ' + #1084#1080#1088#33 +
      ' Ё'#200
  end
end
