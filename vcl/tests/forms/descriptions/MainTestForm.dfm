object MainTestForm: TMainTestForm
  Left = 10
  Top = 10
  Width = 200
  Height = 100
  Caption = 'Main'
  object Bt_Quit: TButton
    Left = 4
    Top = 4
    Caption = 'Quit'
    OnClick = Bt_QuitClick
  end
end
